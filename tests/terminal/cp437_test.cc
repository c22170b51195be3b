/*
 * Checks the code page 437 table from several sides. A strict UTF-8 decoder shows that each of the
 * 256 bytes gives exactly one non-control character, distinct but for byte 0; printable ASCII must
 * map to itself, and fixed samples pin the order of the table.
 */
#include "terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kwz {
namespace {

// Decodes one UTF-8 sequence; -1 when the bytes are not exactly one code point.
long singleCodePoint(std::string_view s) {
    if (s.empty()) return -1;
    const auto lead = static_cast<unsigned char>(s[0]);
    // Leads 0x80 to 0xc1 get length 0 and are refused: they are continuation bytes or could only
    // begin an overlong form.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (length == 0 || length != s.size()) return -1;
    // The shift leaves the payload bits of the lead: for three bytes 0x7f >> 3 is 0x0f, so 0xe2
    // contributes 2.
    long cp = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xc0) != 0x80) return -1;
        cp = (cp << 6) | (c & 0x3f);
    }
    return cp;
}

TEST(Cp437, EveryByteIsOnePrintableCharacter) {
    std::set<long> seen;
    for (int b = 0; b < 256; ++b) {
        const long cp = singleCodePoint(cp437Glyph(static_cast<std::uint8_t>(b)));
        ASSERT_NE(cp, -1) << "byte " << b;
        EXPECT_FALSE(cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) << "byte " << b << " gives control " << cp;
        // Byte 0 is drawn as a blank, the glyph of 0x20 too, so it stays out of the uniqueness
        // check.
        if (b != 0) {
            EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
        }
    }
}

TEST(Cp437, PrintableAsciiStandsForItself) {
    for (int b = 0x20; b < 0x7f; ++b) {
        EXPECT_EQ(cp437Glyph(static_cast<std::uint8_t>(b)), std::string(1, static_cast<char>(b)));
    }
}

// The first and last byte of every row of sixteen, so a glyph missing or
// doubled anywhere in the table shifts one of them.
TEST(Cp437, GlyphsAtTheRowEdgesOfTheTable) {
    const struct {
        int byte;
        const char* glyph;
    } cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x0f, "☼"}, {0x10, "►"}, {0x1f, "▼"}, {0x7f, "⌂"}, {0x80, "Ç"},      {0x8f, "Å"},
        {0x90, "É"}, {0x9f, "ƒ"}, {0xa0, "á"}, {0xaf, "»"}, {0xb0, "░"}, {0xbf, "┐"}, {0xc0, "└"},      {0xcf, "╧"},
        {0xd0, "╨"}, {0xdf, "▀"}, {0xe0, "α"}, {0xef, "∩"}, {0xf0, "≡"}, {0xfe, "■"}, {0xff, "\u00a0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437Glyph(static_cast<std::uint8_t>(c.byte)), c.glyph) << "byte " << c.byte;
    }
}

TEST(Cp437, AppendsTheGlyphsOfEveryByte) {
    std::string out = "x";
    // An octal escape ends after three digits, so B stays a letter; \x03B would be read as one hex
    // escape.
    appendCp437(out, std::string_view("A\003B\x82", 4));
    EXPECT_EQ(out, "xA♥Bé");
}

}  // namespace
}  // namespace kwz
