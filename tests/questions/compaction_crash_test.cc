#include <gtest/gtest.h>

#include <string>

#include "crash_boards.h"
#include "questions/compaction.h"

namespace kwz {
namespace {

using test::CompactionBoard;
using test::CrashBoard;
using test::Session;

enum class Stop { Crash, PowerLoss };

std::map<std::string, std::string> compactedUnstopped(const CrashBoard& crash,
                                                      const test::BoardHome& home = test::kBoardHomes[0]) {
    CompactionBoard board(home);
    test::putCrashBoard(board, crash);
    compactQuestions(board.run);
    return board.filesByName();
}

// Stops the compaction at its nth change; true when it got that far.
bool stoppedAt(CompactionBoard& board, std::int64_t n) {
    Session stopped(board.fs);
    board.fs.stopAfterMutations(n);
    try {
        compactQuestions(stopped.ctx);
    } catch (const SimulatedCrash&) {
        return true;
    }
    return false;
}

// Whatever change the compaction is stopped at, with or without losing what
// was not yet synced, the next run leaves every file as an unstopped run does.
TEST(CompactionCrash, TheNextRunFinishesWhateverChangeTheStopCameAt) {
    for (const auto& home : test::kBoardHomes) {
        for (const auto& crash : test::crashBoards()) {
            const auto expected = compactedUnstopped(crash, home);
            for (auto stop : {Stop::Crash, Stop::PowerLoss}) {
                for (std::int64_t n = 0;; ++n) {
                    SCOPED_TRACE(std::string(home.name) + ", " + crash.name +
                                 (stop == Stop::PowerLoss ? ", power lost" : ", crashed") + " after " +
                                 std::to_string(n) + " changes");
                    ASSERT_LT(n, 1000) << "the compaction never completes";
                    CompactionBoard board(home);
                    test::putCrashBoard(board, crash);
                    if (!stoppedAt(board, n)) {
                        EXPECT_EQ(board.filesByName(), expected);
                        break;
                    }
                    if (stop == Stop::PowerLoss) board.fs.powerLoss();
                    board.fs.restart();
                    Session next(board.fs);
                    compactQuestions(next.ctx);
                    EXPECT_EQ(board.filesByName(), expected);
                    EXPECT_FALSE(compactionPending(next.ctx));
                }
            }
        }
    }
}

// A second stop during the run that recovers from the first is finished too.
TEST(CompactionCrash, ARecoveryThatIsStoppedItselfIsFinishedByTheRunAfter) {
    const auto& crash = test::crashBoards()[1];
    const auto expected = compactedUnstopped(crash);
    for (std::int64_t first = 0; first < 40; ++first) {
        for (std::int64_t second = 0; second < 40; ++second) {
            SCOPED_TRACE("stopped after " + std::to_string(first) + ", then after " + std::to_string(second));
            CompactionBoard board;
            test::putCrashBoard(board, crash);
            if (!stoppedAt(board, first)) return;
            board.fs.powerLoss();
            board.fs.restart();
            bool stoppedAgain = stoppedAt(board, second);
            board.fs.powerLoss();
            board.fs.restart();
            Session last(board.fs);
            compactQuestions(last.ctx);
            EXPECT_EQ(board.fs.files(), expected);
            if (!stoppedAgain) break;
        }
    }
}

}  // namespace
}  // namespace kwz
