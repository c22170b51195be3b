// A door that creates FILELOCK.KWZ and writes its number 2.5 seconds later,
// on the real disk: the run must not take the empty lock over meanwhile; it
// waits for that node, then does its night.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "night/node_lock.h"
#include "support/board_maker.h"
#include "support/process.h"

namespace kwz {
namespace {

using test::BoardShape;
using test::ScratchDir;

TEST(LateDoor, AnEmptyLockFilledInLateIsNotTakenOver) {
    ScratchDir dir;
    const auto board = dir.path() / "board";
    test::makeBoard(board, BoardShape{.questions = 6, .deletedEvery = 3, .slots = 20, .users = 5, .seed = 7});
    const auto lock = board / "DATA" / "FILELOCK.KWZ";
    const std::string questionsBefore = test::readBytes(board / "DATA" / "KWZVOTE.QTN");

    const auto made = std::chrono::steady_clock::now();
    test::writeBytes(lock, "");  // node 5 has made its lock
    test::ProcessOptions options;
    options.workingDir = board;
    options.errPath = dir.path() / "err.txt";
    const test::ProcessId run = test::startProcess({KWZ_BINARY, "1"}, options);
    test::sleepFor(std::chrono::milliseconds(2500));
    test::writeBytes(lock, "5\r\n");  // and writes its number now
    // A door slower than the grace works beside the run: where the share
    // held this write up that long, the run was right to take the lock.
    if (const auto took = std::chrono::steady_clock::now() - made; took > kEmptyLockGrace - std::chrono::seconds(1)) {
        (void)test::waitForProcess(run, std::chrono::seconds(60));
        GTEST_SKIP() << "the file system of " << dir.path() << " took "
                     << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                     << " ms to make the lock and write the number into it, near or past the run's grace";
    }

    // Node 5 works for a while: its lock stays its own, the board untouched.
    test::sleepFor(std::chrono::milliseconds(5000));
    EXPECT_EQ(test::readBytes(lock), "5\r\n");
    EXPECT_EQ(test::readBytes(board / "DATA" / "KWZVOTE.QTN"), questionsBefore) << "the run waited";
    test::removeOnceFree(lock);  // the run may be reading it

    const test::ProcessResult result = test::waitForProcess(run, std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 0) << test::readBytes(dir.path() / "err.txt");
    EXPECT_NE(test::readBytes(board / "DATA" / "KWZVOTE.QTN"), questionsBefore) << "then it did its night";
    EXPECT_FALSE(test::stdfs::exists(lock));
}

}  // namespace
}  // namespace kwz
