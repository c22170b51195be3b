#include <gtest/gtest.h>

#include <map>
#include <string>

#include "night/nightly_run.h"
#include "questions/compaction.h"
#include "questions/crash_boards.h"
#include "testing/fake_clock.h"

namespace kwz {
namespace {

using test::pathsField;

using test::CompactionBoard;
using test::CrashBoard;
using test::Session;

// A whole board: the paths file, users, stale vote counts and the crash board's questions.
void putRunBoard(CompactionBoard& board, const CrashBoard& crash) {
    board.put("syspaths.cfg", pathsField("") + pathsField("") + pathsField("DATA") + pathsField("") +
                                  pathsField("MENUS") + std::string(160, ' '));
    board.putUsers({"ALICE", "BOB", "CAROL"});
    board.put("DATA/KWZR9.RND", "stale");
    test::putCrashBoard(board, crash);
}

RunOutcome runOnce(MemoryFileSystem& fs) {
    Session session(fs);
    test::FakeClock clock;
    return runNightly(session.ctx, clock, NightlyRunOptions{"1", {}, false});
}

std::map<std::string, std::string> afterUnstoppedRun(const CrashBoard& crash) {
    CompactionBoard board;
    putRunBoard(board, crash);
    auto outcome = runOnce(board.fs);
    EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
    return board.fs.files();
}

enum class Stop { Crash, PowerLoss };

// The whole nightly run stopped at any change it makes, with or without
// losing what was not yet synced: the next run completes and leaves every
// file, byte for byte, as a run that was never stopped.
TEST(WholeRunCrash, TheNextRunEndsAsAnUnstoppedRunWouldWhereverTheStopCame) {
    for (const auto& crash : test::crashBoards()) {
        const auto expected = afterUnstoppedRun(crash);
        for (auto stop : {Stop::Crash, Stop::PowerLoss}) {
            for (std::int64_t n = 0;; ++n) {
                SCOPED_TRACE(std::string(crash.name) + (stop == Stop::PowerLoss ? ", power lost" : ", crashed") +
                             " after " + std::to_string(n) + " changes");
                ASSERT_LT(n, 5000) << "the run never completes";
                CompactionBoard board;
                putRunBoard(board, crash);
                board.fs.stopAfterMutations(n);
                bool stopped = false;
                try {
                    auto outcome = runOnce(board.fs);
                    EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
                } catch (const SimulatedCrash&) {
                    stopped = true;
                }
                if (!stopped) {
                    EXPECT_EQ(board.fs.files(), expected);
                    break;
                }
                if (stop == Stop::PowerLoss) board.fs.powerLoss();
                board.fs.restart();
                auto outcome = runOnce(board.fs);
                EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
                EXPECT_EQ(board.fs.files(), expected);
            }
        }
    }
}

std::string countBytes(const std::vector<std::int32_t>& counts) {
    std::string out;
    for (auto c : counts) {
        for (int shift = 0; shift < 32; shift += 8)
            out += static_cast<char>((static_cast<std::uint32_t>(c) >> shift) & 0xff);
    }
    return out;
}

// A run stopped in its compaction keeps the lock; a sysop removes it, and a
// caller adds a question under the next number. The next run tallies that
// question with its own votes and menu and completes, as if the question had
// been added after an unstopped run; the run after it changes nothing.
TEST(WholeRunCrash, AQuestionAddedAfterTheKeptLockWasRemovedIsTalliedWithItsOwnFiles) {
    const test::DoorQuestion door;
    for (const auto* pattern : {"kkdkk", "ddd"}) {
        const CrashBoard crash{pattern, pattern, {}};
        std::map<std::string, std::string> expected;
        {
            CompactionBoard board;
            putRunBoard(board, crash);
            ASSERT_EQ(runOnce(board.fs).status, RunStatus::Completed);
            const auto number = std::to_string(test::addQuestionAsTheDoor(board, door));
            ASSERT_EQ(runOnce(board.fs).status, RunStatus::Completed);
            ASSERT_EQ(board.get("DATA/KWZR" + number + ".RND"), countBytes({1, 3}));
            ASSERT_NE(board.get("MENUS/KWZR" + number + ".MNU").find("Yes, the door's"), std::string::npos);
            expected = board.fs.files();
        }
        for (auto stop : {Stop::Crash, Stop::PowerLoss}) {
            for (std::int64_t n = 0;; ++n) {
                SCOPED_TRACE(std::string(pattern) + (stop == Stop::PowerLoss ? ", power lost" : ", crashed") +
                             " after " + std::to_string(n) + " changes");
                ASSERT_LT(n, 5000) << "the run never completes";
                CompactionBoard board;
                putRunBoard(board, crash);
                board.fs.stopAfterMutations(n);
                try {
                    (void)runOnce(board.fs);
                    break;
                } catch (const SimulatedCrash&) {
                }
                if (stop == Stop::PowerLoss) board.fs.powerLoss();
                board.fs.restart();
                if (board.has("DATA/FILELOCK.KWZ")) {
                    EXPECT_EQ(board.fs.remove("/board/DATA/FILELOCK.KWZ"), 0);
                }
                test::addQuestionAsTheDoor(board, door);
                auto outcome = runOnce(board.fs);
                EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
                EXPECT_EQ(board.fs.files(), expected);
                outcome = runOnce(board.fs);
                EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
                EXPECT_EQ(board.fs.files(), expected);
            }
        }
    }
}

}  // namespace
}  // namespace kwz
