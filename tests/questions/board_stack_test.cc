/*
 * Checks how a BoardStack ties its parts together: DOS paths are resolved from the working
 * directory it is given, file changes reach the underlying file system or stay in memory, and the
 * context shares the stack's files and observers. Each test builds its own stack over a small
 * in-memory board.
 */
#include "questions/board_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/memory_file_system.h"

namespace kwz {
namespace {

// A board whose data directory holds one old vote-count file.
struct BoardStackTest : ::testing::Test {
    BoardStackTest() { fs.writeFile("/board/DATA/KWZR1.RND", "old"); }

    MemoryFileSystem fs;
};

TEST_F(BoardStackTest, ReachesTheBoardFromTheWorkingDirectoryAndChangesIt) {
    BoardStack stack(fs, "/board");
    stack.files.deleteFile("DATA\\KWZR1.RND");
    EXPECT_FALSE(fs.exists("/board/DATA/KWZR1.RND"));
    EXPECT_FALSE(stack.trap.notFoundFlag());
}

TEST_F(BoardStackTest, KeepsChangesInMemoryWhenAsked) {
    BoardStack stack(fs, "/board", BoardWrites::InMemory);
    stack.files.deleteFile("DATA\\KWZR1.RND");
    // The underlying file system still has the old bytes, while the stack's own view below reports
    // the file as missing.
    EXPECT_EQ(fs.readFile("/board/DATA/KWZR1.RND"), "old");
    // The stack itself sees its own change.
    EXPECT_FALSE(stack.files.deleteFileIfPresent("DATA\\KWZR1.RND"));
    EXPECT_EQ(stack.fileSystem.stat("/board/DATA/KWZR1.RND").value, EntryKind::Missing);
}

TEST_F(BoardStackTest, AMissingFileRaisesTheStacksOwnFlag) {
    BoardStack first(fs, "/board");
    BoardStack second(fs, "/board");
    // Deleting a file that isn't there doesn't throw; it is reported through the trap's flag,
    // which each stack keeps for itself.
    first.files.deleteFile("DATA\\GONE.RND");
    EXPECT_TRUE(first.trap.notFoundFlag());
    EXPECT_FALSE(second.trap.notFoundFlag());
}

TEST_F(BoardStackTest, TheContextWorksOnTheStacksOwnChannels) {
    BoardStack stack(fs, "/board");
    stack.files.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Read);
    // Opened through stack.files and asked through the context: a context with channels of its own
    // would report 34 as closed.
    EXPECT_TRUE(stack.context.files.isOpen(34));
}

struct StepLog : RunObserver {
    // Both observers append to one vector held by reference, as separate logs could not show which
    // was told first.
    StepLog(std::vector<std::string>& into, std::string who) : lines(into), name(std::move(who)) {}
    void onStep(RunPhase, std::string_view description) override {
        lines.push_back(name + ": " + std::string(description));
    }
    std::vector<std::string>& lines;
    std::string name;
};

TEST_F(BoardStackTest, TellsTheRunsEventsToEachObserverInTheOrderItListens) {
    std::vector<std::string> lines;
    StepLog first(lines, "first");
    StepLog second(lines, "second");
    BoardStack stack(fs, "/board", first);
    stack.listen(second);
    stack.context.observer.onStep(RunPhase::Tally, "Tallying");
    EXPECT_EQ(lines, (std::vector<std::string>{"first: Tallying", "second: Tallying"}));
}

}  // namespace
}  // namespace kwz
