#include "../../fuzz/board_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace kwz::fuzz {
namespace {

using namespace std::string_literals;

BoardInput parsed(const std::string& bytes) {
    return parseBoardInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The header's eight bytes, then entries written out byte by byte (kind,
// number, length low, length high, bytes), so the decoding is pinned down
// apart from the encoder.
TEST(BoardInput, EveryHeaderFieldAndEveryKindOfEntryLandWhereTheFormatSays) {
    const std::string input =
        "\x25\x11\x07\x03\x02\x05\x09\xee"s  // flags 1|4|32, the reserved byte ignored
        "\x00\x00\x02\x00P!"s                // 0 syspaths.cfg
        "\x01\x00\x01\x00Q"s                 // 1 the question file
        "\x02\x00\x01\x00U"s                 // 2 the user file
        "\x03\x00\x04\x00 2\r\n"s            // 3 the lock
        "\x04\x03\x02\x00\x01\x00"s          // 4 votes of question 3
        "\x05\x03\x01\x00V"s                 // 5 answer texts of question 3
        "\x06\xff\x01\x00R"s                 // 6 results display of question 255
        "\x07\x00\x01\x00K"s                 // 7 vote counts of question 0
        "\x08\x00\x02\x00 7"s                // 8 the command tail
        "\x09\x0b\x01\x00T"s                 // 9 other name 11 mod 10: KWZVUSER.DAT
        "\x0e\x01\x01\x00J"s;                // kind 14 is kind 4
    const BoardInput in = parsed(input);

    EXPECT_EQ(in.flags, kCrash | kFault | kSecondCrash);
    EXPECT_EQ(in.crashAfter, 0x11);
    EXPECT_EQ(in.faultOp, 7);
    EXPECT_EQ(in.faultError, 3);
    EXPECT_EQ(in.faultSkip, 2);
    EXPECT_EQ(in.spaceLimit, 5);
    EXPECT_EQ(in.secondCrashAfter, 9);
    EXPECT_EQ(in.tail, " 7");
    EXPECT_EQ(in.files, (std::map<std::string, std::string>{
                            {"syspaths.cfg", "P!"},
                            {"DATA/KWZVOTE.QTN", "Q"},
                            {"DATA/USERFILE.DAT", "U"},
                            {"DATA/FILELOCK.KWZ", " 2\r\n"},
                            {"DATA/KWZVANSR.3", "\x01\x00"s},
                            {"DATA/KWZVANSR.1", "J"},
                            {"MENUS/KWZV3.MNU", "V"},
                            {"MENUS/KWZR255.MNU", "R"},
                            {"DATA/KWZR0.RND", "K"},
                            {"DATA/KWZVUSER.DAT", "T"},
                        }));
}

TEST(BoardInput, WhatTheInputLeavesOutTakesTheBoardsDefaults) {
    const struct {
        const char* name;
        std::string bytes;
        std::map<std::string, std::string> files;
        std::string tail;
    } cases[] = {
        {"nothing at all", "", {{"syspaths.cfg", boardPaths()}}, "1"},
        {"a header cut short", "\x08\x05"s, {{"syspaths.cfg", boardPaths()}}, "1"},
        {"an entry longer than what is left",
         std::string(8, '\0') + "\x01\x00\xff\x00QQ"s,
         {{"syspaths.cfg", boardPaths()}, {"DATA/KWZVOTE.QTN", "QQ"}},
         "1"},
        {"an entry cut in its length",
         std::string(8, '\0') + "\x02\x00"s,
         {{"syspaths.cfg", boardPaths()}, {"DATA/USERFILE.DAT", ""}},
         "1"},
        {"the same file twice: the later entry holds",
         std::string(8, '\0') + "\x03\x00\x01\x00X\x03\x00\x01\x00Y"s,
         {{"syspaths.cfg", boardPaths()}, {"DATA/FILELOCK.KWZ", "Y"}},
         "1"},
        {"an empty tail", std::string(8, '\0') + "\x08\x00\x00\x00"s, {{"syspaths.cfg", boardPaths()}}, ""},
    };
    for (const auto& c : cases) {
        const BoardInput in = parsed(c.bytes);
        EXPECT_EQ(in.files, c.files) << c.name;
        EXPECT_EQ(in.tail, c.tail) << c.name;
    }
    const BoardInput shortHeader = parsed("\x08\x05"s);
    EXPECT_EQ(shortHeader.flags, kDryRun);
    EXPECT_EQ(shortHeader.crashAfter, 5);
    EXPECT_EQ(shortHeader.faultOp, 0) << "bytes past the end read as zero";
}

// The board's own syspaths.cfg: data in DATA, menus in MENUS, 360 bytes.
TEST(BoardInput, TheDefaultPathsFileNamesTheBoardsDirectories) {
    const std::string paths = boardPaths();
    ASSERT_EQ(paths.size(), 360u);
    EXPECT_EQ(paths.substr(80, 40), "DATA" + std::string(36, ' '));
    EXPECT_EQ(paths.substr(160, 40), "MENUS" + std::string(35, ' '));
    EXPECT_EQ(paths.find_first_not_of(' ', 0), 80u);
}

// Seeds and kept inputs are built with the encoder: what it writes must
// decode to the same board, a length above 255 included.
TEST(BoardInput, WhatTheEncoderWritesDecodesToTheSameBoard) {
    const std::string long_(300, 'x');
    const std::string input =
        encodeBoardInput({{1, 0, long_}, {7, 42, "abc"}, {9, 6, ""}, {8, 0, "12"}}, "\x10\x00\x00\x00\x00\x03"s);
    ASSERT_EQ(input.size(), kHeaderSize + 4 * 4 + 300 + 3 + 2);
    const BoardInput in = parsed(input);
    EXPECT_EQ(in.flags, kSpaceLimit);
    EXPECT_EQ(in.spaceLimit, 3);
    EXPECT_EQ(in.tail, "12");
    EXPECT_EQ(in.files, (std::map<std::string, std::string>{{"syspaths.cfg", boardPaths()},
                                                            {"DATA/KWZVOTE.QTN", long_},
                                                            {"DATA/KWZR42.RND", "abc"},
                                                            {"DATA/KWZR.RND", ""}}));
}

// Flag 4's error comes from any byte, wrapping at the end of the list.
TEST(BoardInput, AnyFaultErrorByteNamesAHostError) {
    const struct {
        std::uint8_t byte;
        int error;
    } cases[] = {{0, EIO}, {2, EACCES}, {8, EBUSY}, {9, EIO}, {255, EROFS}};
    for (const auto& c : cases) EXPECT_EQ(faultError(c.byte), c.error) << int{c.byte};
}

}  // namespace
}  // namespace kwz::fuzz
