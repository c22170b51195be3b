/*
 * Checks how a waiting compaction journal is judged against the board it lies on, and what the
 * next compactQuestions does with it. Helpers stop a run with an injected file system fault, or a
 * test writes the journal by hand; the test then alters the journal, the question file, the
 * directories or the staging files and runs again. inspectJournal names the verdict, and the
 * second run must either throw RunError and change no file, or finish the work. After a stopped
 * run the channels are closed and the faults cleared, since the same in-memory file system serves
 * the next run and a leftover fault would stop that one too.
 */
#include "questions/journal_inspection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compaction_board.h"
#include "questions/board_stack.h"
#include "questions/compaction.h"
#include "questions/compaction_journal.h"

namespace kwz {
namespace {

using test::CompactionBoard;
using Files = std::map<std::string, std::string>;

// A compaction of "kdkk" stopped right after its journal was written.
void stopAfterJournal(CompactionBoard& board) {
    board.putPattern("kdkk");
    // The fourth value is how many renames succeed before the fault strikes. With 0 the first one
    // fails, so the journal is on disk while each question's files still have their old numbers.
    board.fs.injectFault({FsOp::Rename, "", EIO, 0, -1});
    EXPECT_THROW(compactQuestions(board.run), RunError);
    board.files.closeAllChannels();
    board.fs.clearFaults();
    // A failed ASSERT only returns from this helper, not from the test that called it, and it
    // compiles only in a function returning void. The check shows that the starting point was
    // reached before a caller changes anything.
    ASSERT_EQ(inspectJournal(board.run).verdict, JournalVerdict::Pending);
}

// The journal on disk, changed and sealed again as a whole.
void rewriteJournal(CompactionBoard& board, const std::string& path,
                    const std::function<void(CompactionPlan&)>& change) {
    // Decoding, changing and encoding again yields a journal that is well formed but wrong in
    // content. Editing its bytes directly would risk testing the Damaged verdict instead of the
    // comparison with the board.
    auto plan = decodeJournal(board.get(path));
    ASSERT_TRUE(plan.has_value());
    change(*plan);
    board.put(path, encodeJournal(*plan));
}

// A compaction of "kdkk" stopped with everything done but the removal of its journal.
void stopBeforeTheJournalGoes(CompactionBoard& board) {
    board.putPattern("kdkk");
    // Failing only the removal of KWZVOTE.JN2 lets the renames before it succeed, so the question
    // file and the renumbered files are already in their final state.
    board.fs.injectFault({FsOp::Remove, "KWZVOTE.JN2", EIO, 0, -1});
    EXPECT_THROW(compactQuestions(board.run), RunError);
    board.files.closeAllChannels();
    board.fs.clearFaults();
    ASSERT_EQ(inspectJournal(board.run).verdict, JournalVerdict::Pending);
    // This tells the late stop from the early one: the verdict is Pending in both, but here the
    // compacted question file is in place.
    ASSERT_TRUE(inspectJournal(board.run).questionFileInstalled);
}

// Builds a question file of unmarked records in the order given. The numbers are those the
// questions had at first, so questionsOf({1, 3, 4}) is what "kdkk" must become once question 2 is
// gone.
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
        // A part of the expected RunError detail, matched anywhere in it, so a case need not spell
        // out the whole message.
        const char* says;
        // The expected answer of compactionPending after the refused run. It is false only for the
        // two cases where a directory occupies a file's name and no journal exists.
        bool lockKept;
    };
    const Case cases[] = {
        {"the question file restored from a backup",
         [](CompactionBoard& b) {
             stopAfterJournal(b);
             // The count is still 4, but the record of question 2 no longer carries its deletion
             // mark. The journal must therefore be told apart by the records themselves, as
             // comparing counts would find nothing.
             b.put("DATA/KWZVOTE.QTN", questionsOf({1, 2, 3, 4}));
         },
         JournalVerdict::PlannedElsewhere, "was planned from a question file of 4 questions", true},
        {"another board's journal naming its own data directory",
         [](CompactionBoard& b) {
             b.putPattern("kdkk");
             CompactionPlan plan;
             plan.oldCount = 4;
             plan.newCount = 3;
             plan.directories = {"C:\\OTHER\\DATA\\"};
             plan.discards = {{0, "KWZVANSR.2"}};
             b.put("DATA/KWZVOTE.JNL", encodeJournal(plan));
         },
         JournalVerdict::PlannedElsewhere, "was planned from a question file of 4 questions", true},
        {"a journal naming two directories that stand for the one data directory",
         [](CompactionBoard& b) {
             b.putPattern("kdkk");
             CompactionPlan plan;
             plan.oldCount = 4;
             plan.newCount = 3;
             // Both directories hold answers files, so both would have to be the one data
             // directory. This second directory and its discard are the only difference from the
             // case before, and they turn the verdict into ForeignNames.
             plan.directories = {"C:\\OTHER\\DATA\\", "C:\\OTHER\\MORE\\"};
             plan.discards = {{0, "KWZVANSR.2"}, {1, "KWZVANSR.3"}};
             b.put("DATA/KWZVOTE.JNL", encodeJournal(plan));
         },
         JournalVerdict::ForeignNames, "names C:\\OTHER\\DATA\\, which is none of the compaction's own", true},
        {"a journal deleting a live question's votes",
         [](CompactionBoard& b) {
             stopAfterJournal(b);
             rewriteJournal(b, "DATA/KWZVOTE.JNL", [](CompactionPlan& plan) {
                 for (auto& f : plan.discards) {
                     // Question 2 is the deleted one in "kdkk". Pointing its discard at KWZVANSR.3
                     // would lose the votes of question 3, which lives on as question 2.
                     if (f.leaf == "KWZVANSR.2") f.leaf = "KWZVANSR.3";
                 }
             });
         },
         JournalVerdict::StepsDiffer,
         "deletes or moves other files than the deletion marks of the 4 questions it was planned from call for", true},
        {"a journal moving a menu onto another number",
         [](CompactionBoard& b) {
             stopAfterJournal(b);
             // Question 1 stays where it is in "kdkk", so a move ending at KWZV1.MNU would
             // overwrite the menu of a live question.
             rewriteJournal(b, "DATA/KWZVOTE.JNL",
                            [](CompactionPlan& plan) { plan.moves.front().to.leaf = "KWZV1.MNU"; });
         },
         JournalVerdict::StepsDiffer, "deletes or moves other files than the deletion marks", true},
        {"a journal leaving a move out",
         [](CompactionBoard& b) {
             stopAfterJournal(b);
             // A missing step is as wrong as a false one: the file of the dropped move would stay
             // under its old number while its question gets a new one.
             rewriteJournal(b, "DATA/KWZVOTE.JNL", [](CompactionPlan& plan) { plan.moves.pop_back(); });
         },
         JournalVerdict::StepsDiffer, "deletes or moves other files than the deletion marks", true},
        {"a journal whose deletion marks are not its records'",
         [](CompactionBoard& b) {
             stopAfterJournal(b);
             // Only the list of removed questions changes; the discards and moves remain those
             // planned for question 2. The list must agree with the marks in the records too, not
             // just with the steps.
             rewriteJournal(b, "DATA/KWZVOTE.JNL", [](CompactionPlan& plan) { plan.removed = {3}; });
         },
         JournalVerdict::StepsDiffer, "deletes or moves other files than the deletion marks", true},
        {"a journal that says its moves were set aside",
         [](CompactionBoard& b) {
             stopAfterJournal(b);
             rewriteJournal(b, "DATA/KWZVOTE.JNL", [](CompactionPlan& plan) {
                 // Discards, moves and marks stay as planned, so the refusal rests on this one
                 // field.
                 plan.firstSetAside = static_cast<std::uint32_t>(plan.moves.size());
             });
         },
         JournalVerdict::StepsDiffer, "deletes or moves other files than the deletion marks", true},
        {"a journal whose copy is installed, moving a file onto another number",
         [](CompactionBoard& b) {
             stopBeforeTheJournalGoes(b);
             // The steps are still compared after the question file has been replaced, when its
             // records no longer show the deletion mark. Question 1 never moves, so no move may
             // end at KWZVANSR.1.
             rewriteJournal(b, "DATA/KWZVOTE.JN2",
                            [](CompactionPlan& plan) { plan.moves.back().to.leaf = "KWZVANSR.1"; });
         },
         JournalVerdict::StepsDiffer, "deletes or moves other files than the deletion marks", true},
        {"a first stage's journal beside the copy it makes",
         [](CompactionBoard& b) {
             stopBeforeTheJournalGoes(b);
             // The same bytes were Pending as KWZVOTE.JN2 a moment ago. Under the name KWZVOTE.JNL
             // they claim an earlier stage, which the installed question file contradicts.
             EXPECT_EQ(b.fs.rename("/board/DATA/KWZVOTE.JN2", "/board/DATA/KWZVOTE.JNL"), 0);
         },
         JournalVerdict::StepsDiffer, "says no file has been put under its new number yet", true},
        {"a journal planned from no question, deleting votes",
         [](CompactionBoard& b) {
             b.putPattern("kdkk");
             CompactionPlan plan;
             plan.directories = {"DATA\\"};
             // The counts are left at their defaults, so the plan speaks of no question at all,
             // yet it would delete the votes of question 1.
             plan.discards = {{0, "KWZVANSR.1"}};
             b.put("DATA/KWZVOTE.JNL", encodeJournal(plan));
         },
         JournalVerdict::StepsDiffer, "was planned from no question, yet KWZVOTE.QTN holds 4", true},
        {"a journal planned from no question, with nothing to do",
         [](CompactionBoard& b) {
             b.putPattern("kdkk");
             // Even a plan without steps is refused, because its count does not fit the 4
             // questions on the board.
             b.put("DATA/KWZVOTE.JN2", encodeJournal(CompactionPlan{}));
         },
         JournalVerdict::StepsDiffer, "was planned from no question, yet KWZVOTE.QTN holds 4", true},
        {"a damaged KWZVOTE.JN2",
         [](CompactionBoard& b) {
             stopAfterJournal(b);
             // With the whole journal gone, the damaged KWZVOTE.JN2 is the only one left to judge.
             EXPECT_EQ(b.fs.remove("/board/DATA/KWZVOTE.JNL"), 0);
             b.put("DATA/KWZVOTE.JN2", std::string(512, '\0'));
         },
         JournalVerdict::Damaged, "is made only by renaming a whole journal", true},
        {"a KWZVOTE.JNL that does not decode beside staging files",
         [](CompactionBoard& b) {
             b.putPattern("kdkk");
             b.put("DATA/KWZVOTE.JNL", "KWZJRNL2 cut");
             // Puts the menu of question 3 under a staging name, as if a move had begun. The
             // unreadable journal cannot say where that file belongs, so the run may not go on as
             // if nothing had started.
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
        const Files before = board.fs.files();
        try {
            compactQuestions(board.run);
            // Records a failure without leaving the loop, so the later checks and cases still run.
            ADD_FAILURE() << "no error";
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), 75);
            EXPECT_NE(e.detail().find(c.says), std::string::npos) << e.detail();
        }
        board.files.closeAllChannels();
        // The map holds paths and contents, so a file renamed, added, removed or rewritten by the
        // refused run would show.
        EXPECT_EQ(board.fs.files(), before);
        EXPECT_EQ(compactionPending(board.run), c.lockKept);
    }
}

TEST(JournalInspection, QuestionsAddedAfterThePlanAreCarriedIntoTheCopy) {
    CompactionBoard board;
    stopAfterJournal(board);
    // The four planned records stay untouched in front and only a fifth follows, which is what
    // separates this from a question file put there from elsewhere.
    board.put("DATA/KWZVOTE.QTN", board.get("DATA/KWZVOTE.QTN") + questionsOf({5}));

    compactQuestions(board.run);

    // Four planned records less one deleted make three, so the added question 5 becomes question
    // 4.
    EXPECT_EQ(board.get("DATA/KWZVOTE.QTN"), questionsOf({1, 3, 4, 5}));
    EXPECT_EQ(board.get("DATA/KWZVANSR.2"), CompactionBoard::votesOf(3));
    EXPECT_FALSE(compactionPending(board.run));
}

// Above 999 a question's answers file is another's too: one the door added
// while a journal waited cannot take its files along without overwriting
// another question's, so the run ends before anything changes and says which.
TEST(JournalInspection, AnAddedQuestionWhoseFilesAreAnotherQuestionsStopsTheRun) {
    CompactionBoard board;
    // Makes 999 questions with only the last one deleted. The question added later is number 1000
    // and would have to become 999.
    board.putPattern(std::string(998, 'k') + "d");
    board.fs.injectFault({FsOp::Rename, "", EIO, 0, -1});
    EXPECT_THROW(compactQuestions(board.run), RunError);
    board.files.closeAllChannels();
    board.fs.clearFaults();
    board.put("DATA/KWZVOTE.QTN", board.get("DATA/KWZVOTE.QTN") + questionsOf({1000}));
    // Its answers file would be KWZVANSR.100, as an extension holds three characters, and that
    // file already belongs to question 100. The test therefore adds only a menu.
    board.put("MENUS/KWZV1000.MNU", CompactionBoard::menuOf(1000));
    // Taken before the inspection, so the comparison at the end covers inspectJournal as well as
    // the refused run.
    const auto before = board.fs.files();

    EXPECT_EQ(inspectJournal(board.run).verdict, JournalVerdict::AddedBlocked);
    try {
        compactQuestions(board.run);
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 75);
        const auto f = CompactionBoard::full;
        EXPECT_NE(e.detail().find("question 1000 was added to KWZVOTE.QTN while " + f("DATA\\KWZVOTE.JNL") +
                                  " waited; it becomes question 999, but its files (" + f("MENUS\\KWZV1000.MNU") +
                                  ", " + f("MENUS\\KWZR1000.MNU") + ", " + f("DATA\\KWZVANSR.100") +
                                  ") cannot follow it without overwriting the file of question 100"),
                  std::string::npos)
            << e.detail();
    }
    board.files.closeAllChannels();
    EXPECT_EQ(board.fs.files(), before);
    EXPECT_TRUE(compactionPending(board.run));
}

// The files under a host directory, named from it.
Files filesUnder(const MemoryFileSystem& fs, const std::string& root) {
    Files out;
    for (const auto& [path, bytes] : fs.files()) {
        // Cutting off the root lets boards in different places be compared directly. The root
        // needs its closing slash, or a directory whose name merely begins the same would match
        // too.
        if (path.starts_with(root)) out[path.substr(root.size())] = bytes;
    }
    return out;
}

// A board whose syspaths.cfg names its directories by absolute paths, moved
// or copied with a journal pending and its paths rewritten to the new place:
// the journal is finished there, with a warning, and the old place is left
// as it is.
TEST(JournalInspection, ABoardMovedWithItsJournalPendingIsFinishedWhereItLies) {
    // The yardstick is an uninterrupted compaction of the same board, with paths relative to it.
    const auto expected = [] {
        CompactionBoard board;
        board.putPattern("kdkk");
        compactQuestions(board.run);
        return filesUnder(board.fs, "/board/");
    }();
    for (bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "copied" : "moved");
        CompactionBoard board;
        // Set before the first run, so that the journal records these absolute paths.
        board.run.dataDir = "C:\\BOARD\\DATA\\";
        board.run.menuDir = "C:\\BOARD\\MENUS\\";
        board.putPattern("kdkk");
        board.fs.injectFault({FsOp::Rename, "", EIO, 2, -1});  // two files set aside
        EXPECT_THROW(compactQuestions(board.run), RunError);
        board.files.closeAllChannels();
        board.fs.clearFaults();
        const auto left = filesUnder(board.fs, "/board/");
        // Walks the copy made above, so removing files from the file system does not disturb the
        // loop.
        for (const auto& [path, bytes] : left) {
            board.fs.writeFile("/moved/" + path, bytes);
            if (!copied) {
                EXPECT_EQ(board.fs.remove("/board/" + path), 0);
            }
        }
        test::EventLog events;
        // A new stack on the same file system, rooted at the new place, so the second run knows
        // only what is on disk.
        BoardStack stack{board.fs, "/moved", events};
        RunContext& moved = stack.context;
        moved.dataDir = "C:\\MOVED\\DATA\\";
        moved.menuDir = "C:\\MOVED\\MENUS\\";

        compactQuestions(moved);

        EXPECT_EQ(filesUnder(board.fs, "/moved/"), expected);
        // In the copied case the old board still has its journal and staging files. Following the
        // directories named in the journal would change them, and this comparison would fail.
        EXPECT_EQ(filesUnder(board.fs, "/board/"), copied ? left : Files{});
        EXPECT_FALSE(compactionPending(moved));
        // ASSERT rather than EXPECT, since the next check reads the second element.
        ASSERT_EQ(events.warnings.size(), 2u);
        EXPECT_EQ(events.warnings[1],
                  "C:\\MOVED\\DATA\\KWZVOTE.JNL was made under other paths (C:\\BOARD\\MENUS\\, "
                  "C:\\BOARD\\DATA\\): the board was moved with the compaction pending, so it is finished in the "
                  "data and display directories of syspaths.cfg; nothing is done in the old place");
    }
}

// The board of "kdkk" with its menus in menusDir (relative to /board).
void putBoardWithMenusIn(CompactionBoard& board, const std::string& menusDir) {
    // Lays out the files by hand because the menu directory varies. Question 2 is marked as
    // deleted but has its files like the others, so there is something to discard.
    std::vector<QuestionRecord> records;
    for (int n = 1; n <= 4; ++n) {
        const auto t = std::to_string(n);
        records.push_back(CompactionBoard::record(n, n == 2));
        board.put(menusDir + "/KWZV" + t + ".MNU", CompactionBoard::menuOf(n));
        board.put(menusDir + "/KWZR" + t + ".MNU", CompactionBoard::resultsOf(n));
        board.put("DATA/KWZVANSR." + t, CompactionBoard::votesOf(n));
    }
    board.putQuestions(records);
}

// syspaths.cfg may name a directory relative to the board or from the root
// of its drive, and a sysop may change one spelling for the other while a
// journal waits: the journal's directories are still the run's own.
TEST(JournalInspection, ADirectoryInAnotherSpellingIsStillTheRunsOwn) {
    struct Case {
        // The host directory that really holds the menus; the four fields after it are DOS
        // spellings, first those in force when the journal is written, then those of the run that
        // finishes it.
        const char* menusOnHost;
        const char* journalData;
        const char* journalMenus;
        const char* runData;
        const char* runMenus;
    };
    const Case cases[] = {
        {"DATA", "DATA\\", "DATA\\", "DATA\\", "C:\\BOARD\\DATA\\"},
        {"DATA", "DATA\\", "C:\\BOARD\\DATA\\", "DATA\\", "DATA\\"},
        {"DATA", "C:\\BOARD\\DATA\\", "C:\\BOARD\\DATA\\", "\\BOARD\\DATA\\", "data\\"},
        {"MENUS", "DATA\\", "MENUS\\", "C:\\BOARD\\DATA\\", "MENUS\\"},
        {"MENUS", "DATA\\", "C:\\BOARD\\MENUS\\", "DATA\\", "MENUS\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("journal ") + c.journalData + " " + c.journalMenus + ", run " + c.runData + " " +
                     c.runMenus);
        const auto expected = [&] {
            CompactionBoard board;
            putBoardWithMenusIn(board, c.menusOnHost);
            board.run.dataDir = c.journalData;
            board.run.menuDir = c.journalMenus;
            compactQuestions(board.run);
            return filesUnder(board.fs, "/board/");
        }();
        CompactionBoard board;
        putBoardWithMenusIn(board, c.menusOnHost);
        board.run.dataDir = c.journalData;
        board.run.menuDir = c.journalMenus;
        board.fs.injectFault({FsOp::Rename, "", EIO, 2, -1});  // two files set aside
        EXPECT_THROW(compactQuestions(board.run), RunError);
        board.files.closeAllChannels();
        board.fs.clearFaults();
        // The spelling changes only now, between the stopped run and the one that finishes it.
        board.run.dataDir = c.runData;
        board.run.menuDir = c.runMenus;
        // Drops the warnings of the stopped run, so the loop at the end judges only the second
        // one.
        board.events.warnings.clear();

        EXPECT_EQ(inspectJournal(board.run).verdict, JournalVerdict::Pending) << inspectJournal(board.run).why;
        EXPECT_NO_THROW(compactQuestions(board.run));
        board.files.closeAllChannels();

        EXPECT_EQ(filesUnder(board.fs, "/board/"), expected);
        EXPECT_FALSE(compactionPending(board.run));
        // Other warnings are allowed; only the one about a moved board would be wrong here.
        for (const auto& warning : board.events.warnings)
            EXPECT_EQ(warning.find("other paths"), std::string::npos) << warning;
    }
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
        // This is the name the first move would use for staging. In the pending case that move's
        // source, KWZV3.MNU, is still in place, so the stray file cannot be its content.
        board.put("MENUS/KWZ00001.STG", "stray");

        compactQuestions(board.run);

        // Question 3 becomes question 2 with its own menu; installing the stray file would have
        // put "stray" here.
        EXPECT_EQ(board.get("MENUS/KWZV2.MNU"), CompactionBoard::menuOf(3));
        EXPECT_EQ(board.get("MENUS/KWZ00001.OLD"), "stray");
        EXPECT_FALSE(board.has("MENUS/KWZ00001.STG"));
        EXPECT_EQ(board.get("DATA/KWZVOTE.QTN"), questionsOf({1, 3, 4}));
        EXPECT_FALSE(compactionPending(board.run));
    }
}

}  // namespace
}  // namespace kwz
