/*
 * Exercises the recovery side of question compaction: what inspectJournal concludes about a
 * journal found on the board, and what compactQuestions then does about it. A board is first
 * brought into an interrupted or contradictory state, either by a run stopped through an injected
 * fault or by files put there by hand. A compaction follows on the same board and must either
 * refuse with a RunError, leaving the files as they were, or finish the renumbering. The file
 * system outlives the stopped run, so the second call has just the files to go by.
 */
#include "questions/journal_inspection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compaction_board.h"
#include "questions/compaction.h"
#include "questions/compaction_journal.h"
#include "questions/question_store.h"

namespace kwz {
namespace {

using test::CompactionBoard;
using Files = std::map<std::string, std::string>;

// A compaction of "kdkk" stopped right after its journal was written.
void stopAfterJournal(CompactionBoard& board) {
    // The second of four questions is deleted, so finishing this plan leaves 1, 3 and 4, with old
    // question 3 taking number 2.
    board.putPattern("kdkk");
    // Failing renames let the journal be written but stop the run before a file is moved. The
    // fault has to be cleared again below, or the compaction that the tests run next would fail in
    // the same way.
    board.fs.injectFault({FsOp::Rename, "", EIO, 0, -1});
    EXPECT_THROW(compactQuestions(board.run), RunError);
    board.files.closeAllChannels();
    board.fs.clearFaults();
    // A failed ASSERT leaves just this helper, not the calling test, which would go on with the
    // board as it is.
    ASSERT_EQ(inspectJournal(board.run).verdict, JournalVerdict::Pending);
}

// The numbers choose the content of the records, not their places: {1, 3, 4} is the file in which
// old question 3 sits second.
std::string questionsOf(const std::vector<int>& numbers) {
    std::vector<QuestionRecord> records;
    for (int n : numbers) records.push_back(CompactionBoard::record(n, false));
    return CompactionBoard::recordBytes(records);
}

// A journal that does not fit the board ends the run before anything
// changed; the lock stays where files may already be half renumbered.
TEST(JournalInspection, AJournalThatDoesNotFitTheBoardIsNeverCarriedOut) {
    struct Case {
        const char* name;
        std::function<void(CompactionBoard&)> arrange;
        JournalVerdict verdict;
        const char* says;
        bool lockKept;
    };
    const Case cases[] = {
        {"the question file restored from a backup",
         [](CompactionBoard& b) {
             stopAfterJournal(b);
             // The restored file has four records, as many as the plan expects, but question 2 is
             // no longer deleted in it. A check of the count alone would accept it and drop a live
             // question.
             b.put("DATA/KWZVOTE.QTN", questionsOf({1, 2, 3, 4}));
         },
         JournalVerdict::PlannedElsewhere, "was planned from a question file of 4 questions", true},
        {"a journal naming another board's directory",
         [](CompactionBoard& b) {
             b.putPattern("kdkk");
             CompactionPlan plan;
             // The counts suit a "kdkk" board, four questions becoming three, so that the
             // directory is what rules this plan out.
             plan.oldCount = 4;
             plan.newCount = 3;
             plan.directories = {"C:\\OTHER\\DATA\\"};
             plan.discards = {{0, "KWZVANSR.2"}};
             b.put("DATA/KWZVOTE.JNL", encodeJournal(plan));
         },
         JournalVerdict::ForeignNames, "names C:\\OTHER\\DATA\\, which is none of the compaction's own", true},
        {"a damaged KWZVOTE.JN2",
         [](CompactionBoard& b) {
             stopAfterJournal(b);
             // With KWZVOTE.JNL gone, the unreadable KWZVOTE.JN2 is the journal left to judge.
             EXPECT_EQ(b.fs.remove("/board/DATA/KWZVOTE.JNL"), 0);
             b.put("DATA/KWZVOTE.JN2", std::string(512, '\0'));
         },
         JournalVerdict::Damaged, "is made only by renaming a whole journal", true},
        {"a KWZVOTE.JNL that does not decode beside staging files",
         [](CompactionBoard& b) {
             b.putPattern("kdkk");
             b.put("DATA/KWZVOTE.JNL", "KWZJRNL2 cut");
             // Stands for a move already begun. Because of it the cut journal cannot be dismissed
             // as one whose writing stopped before any file was touched.
             EXPECT_EQ(b.fs.rename("/board/MENUS/KWZV3.MNU", "/board/MENUS/KWZ00001.STG"), 0);
         },
         JournalVerdict::Damaged, "does not decode, yet files were set aside", true},
        {"a directory under KWZVOTE.JNL",
         [](CompactionBoard& b) {
             b.putPattern("kdkk");
             b.fs.makeDirectory("/board/DATA/KWZVOTE.JNL");
         },
         JournalVerdict::TakenByDirectory, "KWZVOTE.JNL is a directory, where the compaction keeps a file", false},
        {"a directory under KWZVOTE.OLD",
         [](CompactionBoard& b) {
             b.putPattern("kdkk");
             b.fs.makeDirectory("/board/DATA/KWZVOTE.OLD");
         },
         JournalVerdict::TakenByDirectory, "remove or rename it", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompactionBoard board;
        c.arrange(board);
        EXPECT_EQ(inspectJournal(board.run).verdict, c.verdict);
        // Taken after the board is arranged, so the comparison below shows just what the refused
        // compaction changed.
        const Files before = board.fs.files();
        try {
            compactQuestions(board.run);
            ADD_FAILURE() << "no error";
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), 75);
            EXPECT_NE(e.detail().find(c.says), std::string::npos) << e.detail();
        }
        board.files.closeAllChannels();
        EXPECT_EQ(board.fs.files(), before);
        EXPECT_EQ(compactionPending(board.run), c.lockKept);
    }
}

TEST(JournalInspection, QuestionsAddedAfterThePlanAreCarriedIntoTheCopy) {
    CompactionBoard board;
    stopAfterJournal(board);
    // The first four records are still those the plan was made from, so the journal holds although
    // the file has grown to five. The new question lands fourth, behind 1, 3 and 4.
    board.put("DATA/KWZVOTE.QTN", board.get("DATA/KWZVOTE.QTN") + questionsOf({5}));

    compactQuestions(board.run);

    EXPECT_EQ(board.get("DATA/KWZVOTE.QTN"), questionsOf({1, 3, 4, 5}));
    EXPECT_EQ(board.get("DATA/KWZVANSR.2"), CompactionBoard::votesOf(3));
    EXPECT_FALSE(compactionPending(board.run));
}

// A staging file no journal accounts for is never installed under a number:
// kept aside before a new journal, and while finishing one trusted only
// where its move's source is gone.
TEST(JournalInspection, AStrayStagingFileIsKeptAsideNeverInstalled) {
    struct Case {
        const char* name;
        bool journalPending;
    };
    for (auto c : {Case{"no journal", false}, Case{"a journal whose first move has not been set aside", true}}) {
        SCOPED_TRACE(c.name);
        CompactionBoard board;
        if (c.journalPending) {
            stopAfterJournal(board);
        } else {
            board.putPattern("kdkk");
        }
        // The stray takes a name that the compaction uses for its own staging. Were it mistaken
        // for a file set aside, "stray" would turn up as a numbered menu instead of the menu of
        // old question 3.
        board.put("MENUS/KWZ00001.STG", "stray");

        compactQuestions(board.run);

        EXPECT_EQ(board.get("MENUS/KWZV2.MNU"), CompactionBoard::menuOf(3));
        EXPECT_EQ(board.get("MENUS/KWZ00001.OLD"), "stray");
        EXPECT_FALSE(board.has("MENUS/KWZ00001.STG"));
        EXPECT_EQ(board.get("DATA/KWZVOTE.QTN"), questionsOf({1, 3, 4}));
        EXPECT_FALSE(compactionPending(board.run));
    }
}

}  // namespace
}  // namespace kwz
