#include "terminal/windows_console_output.h"

#include <gtest/gtest.h>

#include <string>

namespace kwz {
namespace {

// A console shown part of a character draws U+FFFD for it: the text for the
// console ends before a cut sequence, which waits for its remaining bytes.
TEST(ConsoleText, WholeCharactersOnlyAndACutOneWaitsForTheRest) {
    const struct {
        const char* what;
        std::string bytes;
        std::wstring text;
        std::string left;
    } cases[] = {
        {"ASCII", "Running", L"Running", ""},
        {"box drawing", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", L"\x2554\x2550\x2557", ""},
        {"cut after the lead byte", "A\xE2", L"A", "\xE2"},
        {"cut after two of three", "A\xE2\x95", L"A", "\xE2\x95"},
        {"cut four-byte sequence", "\xF0\x9F\x98", L"", "\xF0\x9F\x98"},
        {"two-byte whole", "\xC3\xBC", L"\x00FC", ""},
        {"escape sequence", "\x1b[2J\x1b[1;1H", L"\x1b[2J\x1b[1;1H", ""},
    };
    for (const auto& c : cases) {
        std::string pending = c.bytes;
        EXPECT_EQ(takeConsoleText(pending), c.text) << c.what;
        EXPECT_EQ(pending, c.left) << c.what;
    }
}

TEST(ConsoleText, ACharacterCutAcrossWritesComesOutWholeOnce) {
    const std::string box = "\xE2\x95\x94";
    std::string pending;
    std::wstring shown;
    for (const char byte : box + box) {
        pending += byte;
        shown += takeConsoleText(pending);
    }
    EXPECT_EQ(shown, L"\x2554\x2554");
    EXPECT_TRUE(pending.empty());
}

}  // namespace
}  // namespace kwz
