// The real program killed with SIGKILL at seeded random moments of a run on
// a board big enough to take a while, then run again: whatever moment the
// kill came at, the board ends byte for byte as after a run never stopped.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <string>

#include "support/board_maker.h"
#include "support/process.h"

namespace kwz {
namespace {

using test::BoardShape;
using test::ScratchDir;
using test::Tree;

const BoardShape kShape{
    .questions = 300, .deletedEvery = 3, .slots = 3000, .users = 500, .oldDisplays = true, .seed = 300};

// Starts the run and kills it after `wait`; true when the kill found it still running.
bool killedAfter(const test::stdfs::path& board, std::chrono::microseconds wait) {
    test::ProcessOptions options;
    options.workingDir = board;
    const pid_t pid = test::startProcess({KWZ_BINARY, "1"}, options);
    test::sleepFor(wait);
    kill(pid, SIGKILL);
    const test::ProcessResult result = test::waitForProcess(pid);
    if (result.signal == SIGKILL) return true;
    EXPECT_EQ(result.exitStatus, 0) << "the run ended by itself, but not well";
    return false;
}

void runToCompletion(const test::stdfs::path& board, const test::stdfs::path& outDir) {
    const test::ProcessResult result = test::runKwzmaint(board, {"1"}, outDir);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
}

TEST(Killed, TheRunAfterAKillAtAnyMomentEndsAsAnUnstoppedRun) {
    ScratchDir dir(test::memoryScratchParent());
    const auto pristine = dir.path() / "pristine";
    test::makeBoard(pristine, kShape);
    const Tree before = test::snapshot(pristine);

    const test::UnstoppedRun unstopped = test::runUnstopped(pristine, dir.path());
    if (HasFailure()) return;
    const Tree& expected = unstopped.files;
    const auto runTime = unstopped.length;

    std::mt19937 random(20261220);
    // Moments up to a little past the run's own length, so that the end of
    // the run (tallies, the lock's removal) is hit as well as its start.
    std::uniform_int_distribution<long> moment(0, runTime.count() * 11 / 10);
    int kills = 0, secondKills = 0, duringCompaction = 0;
    for (int attempt = 0; attempt < 200 && kills < 60; ++attempt) {
        const auto board = dir.path() / ("b" + std::to_string(attempt));
        test::stdfs::copy(pristine, board, test::stdfs::copy_options::recursive);
        const std::chrono::microseconds wait(moment(random));
        SCOPED_TRACE("attempt " + std::to_string(attempt) + ", killed after " + std::to_string(wait.count()) + " us");
        if (!killedAfter(board, wait)) {
            EXPECT_EQ(test::treeDifference(test::snapshot(board), expected), "") << "a run that was not stopped";
            test::stdfs::remove_all(board);
            continue;
        }
        ++kills;
        const Tree stopped = test::snapshot(board);
        EXPECT_EQ(test::lostByStop(before, stopped, kShape), "");
        if (stopped.count("DATA/KWZVOTE.JNL") || stopped.count("DATA/KWZVOTE.JN2")) ++duringCompaction;
        // Every fourth recovery is killed as well before one runs to its end.
        if (attempt % 4 == 3 && killedAfter(board, std::chrono::microseconds(moment(random) / 2))) {
            ++secondKills;
            EXPECT_EQ(test::lostByStop(before, test::snapshot(board), kShape), "") << "after the second kill";
        }
        runToCompletion(board, dir.path());
        EXPECT_EQ(test::treeDifference(test::snapshot(board), expected), "");
        test::stdfs::remove_all(board);
        if (HasFailure()) break;
    }
    EXPECT_GE(kills, 50) << "too few kills found the run still running";
    RecordProperty("kills", kills);
    RecordProperty("recoveries killed too", secondKills);
    RecordProperty("kills in a journaled compaction", duringCompaction);
    RecordProperty("microseconds of an unstopped run", static_cast<int>(runTime.count()));
}

}  // namespace
}  // namespace kwz
