#include "terminal/escape_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kwz {
namespace {

TEST(EscapeForLog, BoardTextsCarryNoControlByteRaw) {
    const struct {
        std::string bytes;
        std::string logged;
    } cases[] = {
        {"Which evening suits the weekly chat best?", "Which evening suits the weekly chat best?"},
        {"\x1b[2J wipe", "\\x1b[2J wipe"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
        {"\x7f", "\\x7f"},
        {"C:\\BBS\\DATA", "C:\\BBS\\DATA"},  // DOS paths read as they are
        {"\0031colour", "\\x031colour"},     // the door's colour codes are controls too
        {"Caf\x82 \2331m", "Café ¢1m"},      // 0x9B would be a C1 CSI: its glyph instead
        {"", ""},
        {"end\x01", "end\\x01"},
        {"\x81\x81 \x81", "üü ü"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeForLog(c.bytes), c.logged) << c.logged;
}

TEST(EscapeHostText, KeepsWellFormedUtf8AndEscapesEverythingElse) {
    const struct {
        std::string bytes;
        std::string logged;
    } cases[] = {
        {"/srv/bbs/Café/DATA", "/srv/bbs/Café/DATA"},
        {"/srv/\xe2\x82\xac/x", "/srv/€/x"},
        {"\xc2\2332J", "\\xc2\\x9b2J"},       // C1 CSI encoded as UTF-8
        {"\xe9t\xe9", "\\xe9t\\xe9"},         // Latin-1 bytes are not UTF-8
        {"\xc3", "\\xc3"},                    // sequence cut short
        {"\xc0\xaf", "\\xc0\\xaf"},           // overlong slash
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // surrogate
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"line\nfeed\x1b", "line\\x0afeed\\x1b"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeHostText(c.bytes), c.logged) << c.logged;
}

}  // namespace
}  // namespace kwz
