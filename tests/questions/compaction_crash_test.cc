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

// The door's questions, each with texts and votes of its own.
test::DoorQuestion doorQuestion(int i) {
    const auto tag = std::to_string(i + 1);
    return {"Added by the door, " + tag, CompactionBoard::lines({"Yes to door " + tag, "No to door " + tag}),
            CompactionBoard::voteBytes({static_cast<std::int16_t>(i + 1), 2, 0, 1})};
}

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

// The board as an unstopped compaction leaves it, after which the door adds
// its questions (numbered after the kept ones) and the next run finds nothing to do.
std::map<std::string, std::string> compactedThenAdded(const CrashBoard& crash, int added) {
    CompactionBoard board;
    test::putCrashBoard(board, crash);
    compactQuestions(board.run);
    for (int i = 0; i < added; ++i) test::addQuestionAsTheDoor(board, doorQuestion(i));
    Session next(board.fs);
    compactQuestions(next.ctx);
    return board.fs.files();
}

std::vector<CrashBoard> boardsWithoutFilesBeyond() {
    std::vector<CrashBoard> out;
    for (const auto& crash : test::crashBoards()) {
        if (crash.filesBeyond.empty()) out.push_back(crash);
    }
    return out;
}

// A stopped run kept the lock; a sysop removed it and a caller added a
// question, its record after the others and its files under the next number.
// Whatever change the stop came at, the next run carries the files along with
// the record, as if the question had been added after an unstopped run, and
// the run after that changes nothing.
TEST(CompactionCrash, AQuestionAddedWhileTheJournalWaitsKeepsItsFiles) {
    for (const auto& crash : boardsWithoutFilesBeyond()) {
        const auto expected = compactedThenAdded(crash, 1);
        for (auto stop : {Stop::Crash, Stop::PowerLoss}) {
            for (std::int64_t n = 0;; ++n) {
                SCOPED_TRACE(std::string(crash.name) + (stop == Stop::PowerLoss ? ", power lost" : ", crashed") +
                             " after " + std::to_string(n) + " changes");
                ASSERT_LT(n, 1000) << "the compaction never completes";
                CompactionBoard board;
                test::putCrashBoard(board, crash);
                if (!stoppedAt(board, n)) break;
                if (stop == Stop::PowerLoss) board.fs.powerLoss();
                board.fs.restart();
                test::addQuestionAsTheDoor(board, doorQuestion(0));
                Session next(board.fs);
                compactQuestions(next.ctx);
                EXPECT_EQ(board.fs.files(), expected);
                Session after(board.fs);
                compactQuestions(after.ctx);
                EXPECT_EQ(board.fs.files(), expected);
                EXPECT_FALSE(compactionPending(after.ctx));
            }
        }
    }
}

// The run that carries the added question along is stopped too, and the
// door adds another before the run after it: both keep their files. With
// more questions added than were removed, one takes the number another had.
TEST(CompactionCrash, QuestionsAddedAroundAStoppedRecoveryKeepTheirFiles) {
    for (const auto* pattern : {"ddkkk", "kkkd"}) {
        const CrashBoard crash{pattern, pattern, {}};
        const auto expected = compactedThenAdded(crash, 2);
        for (std::int64_t first = 0; first < 40; ++first) {
            bool stoppedAgain = true;
            for (std::int64_t second = 0; stoppedAgain; ++second) {
                SCOPED_TRACE(std::string(pattern) + ": stopped after " + std::to_string(first) + ", then after " +
                             std::to_string(second));
                ASSERT_LT(second, 1000) << "the recovery never completes";
                CompactionBoard board;
                test::putCrashBoard(board, crash);
                if (!stoppedAt(board, first)) return;
                board.fs.powerLoss();
                board.fs.restart();
                test::addQuestionAsTheDoor(board, doorQuestion(0));
                stoppedAgain = stoppedAt(board, second);
                board.fs.powerLoss();
                board.fs.restart();
                test::addQuestionAsTheDoor(board, doorQuestion(1));
                Session last(board.fs);
                compactQuestions(last.ctx);
                EXPECT_EQ(board.fs.files(), expected);
                EXPECT_FALSE(compactionPending(last.ctx));
            }
        }
    }
}

}  // namespace
}  // namespace kwz
