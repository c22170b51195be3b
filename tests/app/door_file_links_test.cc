// Door files reached through links, on the real disk: a display linked to a
// file outside the board, an answer menu linked to any readable file, a
// display that is a second name of the question file. The run ends with
// code 75 naming the link before anything is written through it; a board
// whose directories are themselves links works as any other.

#include <gtest/gtest.h>

#include <string>

#include "support/board_maker.h"
#include "support/file_system_abilities.h"
#include "support/process.h"

namespace kwz {
namespace {

using test::BoardShape;
using test::ScratchDir;

const BoardShape kShape{.questions = 6, .deletedEvery = 0, .slots = 20, .users = 5, .oldDisplays = true, .seed = 5};

struct LinkCase {
    const char* what;
    const char* linkName;  // under the board
    bool hard;
    const char* target;  // under the scratch directory
};

TEST(DoorFileLinks, ALinkedDoorFileEndsTheRunWithSeventyFiveBeforeAnythingIsWrittenThroughIt) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(std::filesystem::temp_directory_path()))
        GTEST_SKIP() << *lacking;
    if (auto lacking = kwz::test::withoutHardLinks(std::filesystem::temp_directory_path())) GTEST_SKIP() << *lacking;
    const LinkCase cases[] = {
        {"results display linked outside the board", "MENUS/KWZR2.MNU", false, "outside.txt"},
        {"answer menu linked to a readable file", "MENUS/KWZV2.MNU", false, "secret.txt"},
        {"results display as a second name of the question file", "MENUS/KWZR2.MNU", true, "board/DATA/KWZVOTE.QTN"},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const auto board = dir.path() / "board";
        test::makeBoard(board, kShape);
        test::writeBytes(dir.path() / "outside.txt", "not the board's\r\n");
        test::writeBytes(dir.path() / "secret.txt", "password\r\n");
        const std::string targetBefore = test::readBytes(dir.path() / c.target);
        test::stdfs::remove(board / c.linkName);
        if (c.hard) {
            test::stdfs::create_hard_link(dir.path() / c.target, board / c.linkName);
        } else {
            test::stdfs::create_symlink(dir.path() / c.target, board / c.linkName);
        }
        const test::ProcessResult result = test::runKwzmaint(board, {"1"}, dir.path());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find("75"), std::string::npos) << result.err;
        // Either name of a hard-linked pair is the file met first.
        const bool named =
            result.err.find(test::stdfs::path(c.linkName).filename().string()) != std::string::npos ||
            (c.hard && result.err.find(test::stdfs::path(c.target).filename().string()) != std::string::npos);
        EXPECT_TRUE(named) << result.err;
        EXPECT_NE(result.err.find(c.hard ? "more than one hard link" : "symbolic link"), std::string::npos)
            << result.err;
        EXPECT_EQ(test::readBytes(dir.path() / c.target), targetBefore) << "nothing written through the link";
        const std::string display = test::readBytes(board / "MENUS" / "KWZR3.MNU");
        EXPECT_EQ(display.find("password"), std::string::npos);
        EXPECT_FALSE(test::stdfs::exists(board / "DATA" / "FILELOCK.KWZ")) << "the lock is released";
    }
}

// Sysops link board directories: the directories syspaths.cfg names may be links.
TEST(DoorFileLinks, LinkedBoardDirectoriesAreFollowed) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(std::filesystem::temp_directory_path()))
        GTEST_SKIP() << *lacking;
    ScratchDir dir;
    const auto real = dir.path() / "real";
    test::makeBoard(real, kShape);
    const auto board = dir.path() / "board";
    test::stdfs::create_directories(board);
    test::stdfs::copy(real / "syspaths.cfg", board / "syspaths.cfg");
    test::stdfs::create_directory_symlink(real / "DATA", board / "DATA");
    test::stdfs::create_directory_symlink(real / "MENUS", board / "MENUS");
    const test::ProcessResult result = test::runKwzmaint(board, {"1"}, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(test::stdfs::exists(real / "DATA" / "KWZR1.RND"));
}

}  // namespace
}  // namespace kwz
