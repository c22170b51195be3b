/*
 * Tests the read-only board check and its printed report against a board held in a memory file
 * system. A case starts from a sound board, spoils it through the board's files, its records or a
 * late hook, and then calls check(), which writes the question file, runs the check through an
 * in-memory overlay and compares the files before and after. Large tables of cases pin a finding's
 * severity, question numbers, host path and wording. The remaining tests cover linked and sticky
 * directories, long lists that get summed up, and the exact report with its exit status. Since the
 * question file is written inside check(), spoiling order matters.
 */
#include "tools/board_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "files/host_process.h"
#include "night/run_lock.h"
#include "questions/board_stack.h"
#include "questions/compaction_board_names.h"
#include "questions/compaction_journal_file.h"
#include "questions/crc32.h"
#include "results/vote_blocks.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::pathsField;

using test::TestBoard;
using Severity = BoardFinding::Severity;

using test::pathsFile;

// A sound board of three questions for node 1, the second marked deleted;
// each case then spoils one thing. The check looks through an overlay, as
// main wires it, so the test can tell that nothing reached the board.
struct CheckBoard : TestBoard {
    // Builds a board the check has nothing to say about, so that a finding in a case comes from
    // what the case changed. The records stay in memory here; the question file does not exist
    // until check() writes it.
    CheckBoard() {
        // Field 3 of this file names the data directory and field 5 the display directory, as the
        // two cases with a wrong directory show.
        put("syspaths.cfg", pathsFile("DATA", "MENUS"));
        // Two users make 2 the highest user number that has a record. Cases set enteredBy to 0 to
        // fall below the range and to 5 or 6 to go beyond it.
        putUsers({"ALICE", "BOB"});
        // Six spaces for the entry date are the deletion mark. With the second question marked,
        // the compaction keeps question 1 as 1 and turns question 3 into 2, which is where the
        // pairs 1, 1 and 3, 2 in the tables come from.
        records = {question("First", "010124", 2, 1), question("Gone", "      ", 2, 1),
                   question("Third", "030124", 3, 2)};
        // One vote per entry, and 0 is no vote: the later case with votes 0, 2, 0 is reported as a
        // single vote. The other values lie within each question's answers, here 1 to 2.
        putAnswers(1, {1, 2, 0});
        putMenu(1, {"Yes", "No"});
        putAnswers(2, {1});
        putMenu(2, {"A", "B"});
        putAnswers(3, {3, 0, 1});
        putMenu(3, {"Red", "Green", "Blue"});
        // Only the two surviving questions get a results display. A case that brings question 2
        // back to life has to add KWZR2.MNU itself.
        put("MENUS/KWZR1.MNU", "old display\r\n");
        put("MENUS/KWZR3.MNU", "old display\r\n");
    }

    // Writes the records as they now stand, lets the case make its last changes, then checks the
    // board and returns the result. Changes to records made after this call are not seen by it.
    BoardCheck check() {
        // Three records of 173 bytes make 519 bytes. The case with a tail of 54 spaces therefore
        // gets a file of 573 bytes, the figure its expected text names.
        put("DATA/KWZVOTE.QTN", recordBytes(records) + questionFileTail);
        if (lastTouch) lastTouch(*this);
        // Taken after lastTouch, so that the links and directories a case makes there are not
        // mistaken for changes made by the check.
        const auto before = fs.files();
        // Writes through this stack stay in memory. The comparison below holds the check to that:
        // a write that reached fs would make the two file sets differ.
        BoardStack overlayStack{fs, "/board", BoardWrites::InMemory};
        RunContext& view = overlayStack.context;
        // Makes 1 the node's own number, so a lock file holding 1 is this node's unfinished run
        // and one holding 4 is another node's.
        view.nodeNumber = 1;
        BoardCheck result = checkBoard(view, fs);
        EXPECT_EQ(fs.files(), before) << "the check changed the board";
        return result;
    }

    // Spoilers edit these in memory. An edit reaches the board only because check() writes the
    // file afterwards.
    std::vector<QuestionRecord> records;
    std::string questionFileTail;  // bytes after the last whole record
    // Run once the question file is written, for a case that links it or its directory.
    std::function<void(CheckBoard&)> lastTouch;

    // Puts a symbolic link in place of the board's file, to a copy of it outside the board.
    void linkOutside(const std::string& path) {
        // Keeps the directory in the outside path, so DATA/X goes to /outside/DATA/X. A file the
        // board lacks yields an empty copy, so the link still has a target.
        const std::string outside = "/outside/" + path;
        fs.writeFile(outside, fs.readFile("/board/" + path).value_or(""));
        // The name has to be free before the link can take it. The copy was read above, before
        // this removal.
        if (fs.exists("/board/" + path)) {
            EXPECT_EQ(fs.remove("/board/" + path), 0);
        }
        fs.makeSymbolicLink("/board/" + path, outside);
    }
    // Gives the board's file a second name outside the board.
    void secondName(const std::string& path) {
        // Only /outside itself is made, so the second name drops the board directory:
        // DATA/KWZVOTE.QTN becomes /outside/KWZVOTE.QTN. The file then has two names, the count
        // the hard-link cases look for in the text.
        fs.makeDirectory("/outside");
        ASSERT_EQ(fs.link("/board/" + path, "/outside/" + path.substr(path.find('/') + 1)), 0) << path;
    }
};

// The journal a compaction of the board would write: planned from its records.
CompactionPlan fittingPlan(CheckBoard& b) {
    CompactionBoardNames names(b.ctx);
    // One deletion mark per question in file order, matching the records: only the second is
    // deleted.
    auto plan = planCompaction({false, true, false}, names);
    // Fills in the directory names the way the run would, so that a journal from this plan fits
    // the board. Cases about a moved board overwrite these names afterwards.
    names.nameDirectoriesAsTheRunDoes(plan);
    // Covers all the records as they are at this moment. A case that edits a record after calling
    // this function gets a journal that no longer fits the question file, while one that appends a
    // record leaves the planned part intact.
    plan.plannedDigest = crc32(TestBoard::recordBytes(b.records));
    // The digest of the file the compaction would leave: the records without the deleted second
    // one.
    plan.copyDigest = crc32(TestBoard::recordBytes({b.records[0], b.records[2]}));
    return plan;
}

TEST(BoardCheck, ASoundBoardHasNothingToReport) {
    CheckBoard board;
    const BoardCheck check = board.check();
    // The streamed text is evaluated only when the expectation fails, which means there is a
    // finding, so front() is not called on an empty list.
    EXPECT_TRUE(check.findings.empty()) << check.findings.front().text;
    std::ostringstream printed;
    EXPECT_EQ(printBoardCheck(check, printed), 0) << printed.str();
    EXPECT_EQ(check.questionCount, 3);
    EXPECT_EQ(check.deletedQuestions, 1);
}

// Runs a table of single faults. Each case must give exactly one finding, so the test also catches
// a fault that is reported twice or that sets off a second complaint elsewhere.
TEST(BoardCheck, EachProblemIsOneFindingWithItsQuestionAndFile) {
    const struct {
        const char* problem;
        // Runs before check() writes the question file, so it may change records as well as files.
        std::function<void(CheckBoard&)> spoil;
        Severity severity;
        // 0 stands for a finding that is about the board and not about one question.
        std::int32_t question;
        // Differs from question where a deletion lies before it: question 3 becomes 2. It is 0
        // together with question when no question is concerned.
        std::int32_t numberAfterCompaction;
        const char* hostPath;
        // A part of the finding's text, not all of it, so wording outside this part may change
        // without failing the case.
        const char* says;
    } cases[] = {
        {"answer menu missing", [](CheckBoard& b) { EXPECT_EQ(b.fs.remove("/board/MENUS/KWZV3.MNU"), 0); },
         Severity::Error, 3, 2, "/board/MENUS/KWZV3.MNU",
         "missing, and the question has 3 answers: the run would stop with error 52"},
        {"fewer menu lines than answers",
         [](CheckBoard& b) {
             // Rewrites the menu with one line fewer than the question's three answers. The file
             // still exists, so this is error 62 and not the 52 of a missing menu.
             b.putMenu(3, {"Red", "Green"});
         },
         Severity::Error, 3, 2, "/board/MENUS/KWZV3.MNU",
         "holds 2 lines for the question's 3 answers: the run would stop with error 62"},
        {"enteredBy below 1", [](CheckBoard& b) { b.records[0].setEnteredBy(0); }, Severity::Error, 1, 1,
         "/board/DATA/KWZVOTE.QTN",
         "enteredBy is 0, no user record: the run would stop with error 63 (Bad record number)"},
        {"user file not writable",
         [](CheckBoard& b) {
             // The error code decides the words in brackets: EACCES is reported as Permission
             // denied, and EROFS in the next case as Read-only file system.
             b.fs.injectFault({FsOp::Open, "USERFILE.DAT", EACCES, 0, 1});
         },
         Severity::Error, 0, 0, "/board/DATA/USERFILE.DAT",
         "cannot be opened for reading and writing (Permission denied): the run would stop with error 75"},
        {"results display not writable",
         [](CheckBoard& b) {
             b.fs.injectFault({FsOp::Open, "KWZR3.MNU", EROFS, 0, 1});
         },
         Severity::Error, 3, 2, "/board/MENUS/KWZR3.MNU",
         "cannot be opened for writing (Read-only file system): the run would stop with error"},
        {"too many answers", [](CheckBoard& b) { b.records[2].setTotalAnswers(40000); }, Severity::Error, 3, 2,
         "/board/DATA/KWZVOTE.QTN",
         "claims 40000 answers, more than the 32767 an answer number can hold: the run "
         "would stop with error 6 (Overflow)"},
        {"data directory missing", [](CheckBoard& b) { b.put("syspaths.cfg", pathsFile("C:\\NOWHERE", "MENUS")); },
         Severity::Error, 0, 0, "/board/syspaths.cfg",
         "field 3 names the data directory \"C:\\NOWHERE\", which cannot be found"},
        {"display directory missing", [](CheckBoard& b) { b.put("syspaths.cfg", pathsFile("DATA", "MENUZ")); },
         Severity::Error, 0, 0, "/board/syspaths.cfg", "field 5 names the display directory \"MENUZ\""},
        // A caller in the door: the run would wait, which is no fault.
        {"lock of another node", [](CheckBoard& b) { b.put("DATA/FILELOCK.KWZ", "4\r\n"); }, Severity::Note, 0, 0,
         "/board/DATA/FILELOCK.KWZ", "held by node 4: the run would wait until node 4 frees it"},
        {"lock number out of range", [](CheckBoard& b) { b.put("DATA/FILELOCK.KWZ", "99999\r\n"); }, Severity::Error, 0,
         0, "/board/DATA/FILELOCK.KWZ", "holds no readable node number"},
        {"lock of this node", [](CheckBoard& b) { b.put("DATA/FILELOCK.KWZ", "1\r\n"); }, Severity::Warning, 0, 0,
         "/board/DATA/FILELOCK.KWZ", "holds this node's number 1: a run of this node did not finish"},
        // The run lock of a board on a share.
        {"run lock of a run on another machine",
         [](CheckBoard& b) {
             // The host name is not this machine's, so the finding speaks of waiting, with the
             // ten-minute limit, and is only a note. Node, process, host and start time all come
             // back in the expected text.
             b.put("DATA/KWZRUN.LCK", runLockText({"elsewhere", 4242, 1, "2024-03-15T04:30:00Z", 3}));
         },
         Severity::Note, 0, 0, "/board/DATA/KWZRUN.LCK",
         "held by another kwzmaint run (node 1, process 4242 on elsewhere, started 2024-03-15T04:30:00Z): the run "
         "would wait until it ends, or until the lock has not changed for 10 minutes"},
        {"run lock of a run of this machine that has ended",
         [](CheckBoard& b) {
             // Uses this machine's own host name, so that the process number can be looked up
             // here. 2147483647 is expected to belong to no running process, which makes the lock
             // a leftover and the finding a warning.
             b.put("DATA/KWZRUN.LCK",
                   runLockText({systemProcesses().hostName(), 2147483647, 1, "2024-03-15T04:30:00Z", 0}));
         },
         Severity::Warning, 0, 0, "/board/DATA/KWZRUN.LCK", "left by a run that has ended (node 1, process 2147483647"},
        {"run lock naming no run", [](CheckBoard& b) { b.put("DATA/KWZRUN.LCK", "x"); }, Severity::Warning, 0, 0,
         "/board/DATA/KWZRUN.LCK", "names no run: the run takes it over once it has not changed for 10 minutes"},
        // Beside a free FILELOCK.KWZ, on a case-keeping host.
        {"lock of this node in a second spelling",
         [](CheckBoard& b) {
             // An empty lock file is a free lock and gives no finding of its own. The one finding
             // then has to come from the second spelling beside it.
             b.put("DATA/FILELOCK.KWZ", "");
             b.put("DATA/filelock.kwz", "1\r\n");
         },
         Severity::Warning, 0, 0, "/board/DATA/filelock.kwz",
         "a second spelling of FILELOCK.KWZ, holding this node's number 1: the run removes it"},
        {"lock of another node in a second spelling",
         [](CheckBoard& b) {
             b.put("DATA/FILELOCK.KWZ", "");
             b.put("DATA/FileLock.kwz", "4\r\n");
         },
         Severity::Warning, 0, 0, "/board/DATA/FileLock.kwz",
         "a second spelling of FILELOCK.KWZ, held by node 4: the run neither waits for it nor removes it"},
        {"votes outside the answers",
         [](CheckBoard& b) {
             // Seven of the nine votes fall outside 1 to 3: 4, -1, 4, 9, 7, 5 and 6. The text
             // lists the first five different values met, sorted: 4, -1, 9, 7, 5 print as -1, 4,
             // 5, 7, 9. The 6 comes sixth and is covered by the dots.
             b.putAnswers(3, {3, 4, -1, 4, 9, 7, 5, 6, 2});
         },
         Severity::Warning, 3, 2, "/board/DATA/KWZVANSR.3",
         "7 votes outside the answers 1 to 3 (values -1, 4, 5, 7, 9, ...): counted as voted, for no answer"},
        {"votes outside the answers in two blocks",
         [](CheckBoard& b) {
             // One full scan block and eight votes more, so the file takes two blocks to read. The
             // filler vote 1 is a valid answer and is not counted as outside.
             std::vector<std::int16_t> votes(static_cast<std::size_t>(kScanBlockRecords + 8), 1);
             votes[10] = 9;  // the first block's only one
             const std::int16_t later[] = {4, 5, 6, 7, 8, 10};
             // Six outside votes open the second block, which with the 9 of the first makes seven.
             // The five values listed are 9, 4, 5, 6 and 7, sorted; 8 and 10 fall to the dots.
             // Count and list must therefore carry over from one block to the next.
             for (std::size_t i = 0; i < 6; ++i) votes[static_cast<std::size_t>(kScanBlockRecords) + i] = later[i];
             b.putAnswers(3, votes);
         },
         Severity::Warning, 3, 2, "/board/DATA/KWZVANSR.3",
         "7 votes outside the answers 1 to 3 (values 4, 5, 6, 7, 9, ...): counted as voted, for no answer"},
        {"a vote for a question of no answers",
         [](CheckBoard& b) {
             // With no answers there is no valid vote at all, so the 2 is outside. The zeros
             // beside it are not votes, hence the count of 1.
             b.records[0].setTotalAnswers(0);
             b.putAnswers(1, {0, 2, 0});
         },
         Severity::Warning, 1, 1, "/board/DATA/KWZVANSR.1",
         "1 vote though the question has no answers (value 2): counted as voted, for no answer"},
        {"answers file of odd length", [](CheckBoard& b) { b.put("DATA/KWZVANSR.1", std::string("\x01\x00\x02", 3)); },
         Severity::Warning, 1, 1, "/board/DATA/KWZVANSR.1", "odd length (3 bytes): the last byte"},
        {"names no question number forms beside a stray file",
         [](CheckBoard& b) {
             b.put("MENUS/KWZV05.MNU", "x");  // a leading zero: no question's number text
             b.put("DATA/KWZVANSR.04", "x");
             // The one file here that must be reported. KWZV05.MNU and KWZVANSR.04 would also
             // stand above the count if their digits were simply read as numbers, and then there
             // would be three findings.
             b.putAnswers(4, {1});
         },
         Severity::Warning, 0, 0, "/board/DATA/KWZVANSR.4", "numbered 4, above the 3 questions"},
        {"question file ending in part of a record", [](CheckBoard& b) { b.questionFileTail = std::string(54, ' '); },
         Severity::Warning, 0, 0, "/board/DATA/KWZVOTE.QTN",
         "is 573 bytes, not a whole number of 173-byte records: its last 54 bytes belong to no question, and a "
         "compaction that rewrites the file drops them"},
        {"answers file above the count", [](CheckBoard& b) { b.putAnswers(4, {1}); }, Severity::Warning, 0, 0,
         "/board/DATA/KWZVANSR.4", "numbered 4, above the 3 questions: no question uses it"},
        {"results display above the count", [](CheckBoard& b) { b.put("MENUS/kwzr12.mnu", "x"); }, Severity::Warning, 0,
         0, "/board/MENUS/kwzr12.mnu", "numbered 12, above the 3 questions"},
        {"author beyond the users", [](CheckBoard& b) { b.records[0].setEnteredBy(5); }, Severity::Warning, 1, 1,
         "/board/DATA/USERFILE.DAT", "entered by a user beyond the 2 users of the user file"},
        // What the user the check runs as (1000:1000, the board's owner here) may not do.
        {"data directory not writable",
         [](CheckBoard& b) {
             // Mode 0555 takes the write permission from the directory's owner too, and the check
             // runs as that owner. Creating, renaming and deleting files in a directory need that
             // permission.
             b.fs.setOwnership("/board/DATA", {0555, 1000, 1000});
         },
         Severity::Error, 0, 0, "/board/DATA",
         "the user this check runs as cannot create, rename or delete files in the data directory: the run would "
         "stop with error 75 (Path/File access error); run kwzmaint as the board's user"},
        {"display directory not writable, a question renumbered",
         [](CheckBoard& b) {
             // An error because the run has work here: the deletion of question 2 makes it delete
             // that question's menu and rename the files of question 3.
             b.fs.setOwnership("/board/MENUS", {0555, 1000, 1000});
         },
         Severity::Error, 0, 0, "/board/MENUS",
         "cannot create, rename or delete files in the display directory: the run would stop"},
        {"display directory not writable, nothing to change there",
         [](CheckBoard& b) {
             // A real date takes the deletion mark away, so no question changes its number and no
             // display file has to move.
             b.records[1].setDateEntered("020124");  // nothing is renumbered
             // Question 2 is now live and has no results display yet. With the file in place the
             // run has none to create, which keeps this case a warning about later changes and not
             // an error about tonight.
             b.put("MENUS/KWZR2.MNU", "old display\r\n");
             b.fs.setOwnership("/board/MENUS", {0555, 1000, 1000});
         },
         Severity::Warning, 0, 0, "/board/MENUS",
         "tonight's run changes nothing there, but a question added or deleted later would stop it"},
        {"display of another owner",
         [](CheckBoard& b) {
             b.fs.setOwnership("/board/MENUS/KWZR1.MNU", {0644, 0, 0});
         },
         Severity::Warning, 1, 1, "/board/MENUS/KWZR1.MNU",
         "belongs to user 0, group 0, KWZVOTE.QTN to user 1000, group 1000: the run changes it"},
        {"votes renumbered, of another group",
         [](CheckBoard& b) {
             // Only the group differs from the question file's, which shows that owner and group
             // are both compared. The finding carries 3 and 2 because the run renames these votes.
             b.fs.setOwnership("/board/DATA/KWZVANSR.3", {0644, 1000, 50});
         },
         Severity::Warning, 3, 2, "/board/DATA/KWZVANSR.3", "belongs to user 1000, group 50"},
        {"check run by another user than the board's", [](CheckBoard& b) { b.fs.setRunningUser(0, 0); },
         Severity::Warning, 0, 0, "/board/DATA/KWZVOTE.QTN",
         "belongs to user 1000, group 1000, not to the user this check runs as"},
        {"paths file missing", [](CheckBoard& b) { EXPECT_EQ(b.fs.remove("/board/syspaths.cfg"), 0); },
         Severity::Warning, 0, 0, "/board/SYSPATHS.CFG", "missing: the run creates it empty"},
        {"unfinished compaction", [](CheckBoard& b) { writeJournal(b.ctx, fittingPlan(b)); }, Severity::Warning, 0, 0,
         "/board/DATA/KWZVOTE.JNL", "an earlier run left a compaction unfinished"},
        {"journal planned from another question file",
         [](CheckBoard& b) {
             // The plan has to come first: its digest covers the old text, and the edit below then
             // makes the question file one the journal was not planned from. In the other order
             // the two would agree.
             auto plan = fittingPlan(b);
             b.records[0].setQuestionText("Restored from a backup");
             writeJournal(b.ctx, plan);
         },
         Severity::Error, 0, 0, "/board/DATA/KWZVOTE.JNL",
         "error 75 (Path/File access error), keeping the lock: C:\\BOARD\\DATA\\KWZVOTE.JNL was planned from a "
         "question file of 3 questions that KWZVOTE.QTN no longer holds"},
        {"journal made where the board lay before it was moved",
         [](CheckBoard& b) {
             auto plan = fittingPlan(b);
             // Entry 0 is the display directory. The file names and digests still fit the board,
             // so another path alone is only a warning, and the run works in the directories of
             // syspaths.cfg.
             plan.directories[0] = "C:\\BBS\\MENUS\\";
             writeJournal(b.ctx, plan);
         },
         Severity::Warning, 0, 0, "/board/DATA/KWZVOTE.JNL",
         "it was made under other paths (C:\\BBS\\MENUS\\), so the run finishes it in the directories of "
         "syspaths.cfg"},
        {"journal naming a directory of both kinds beside two",
         [](CheckBoard& b) {
             auto plan = fittingPlan(b);
             plan.directories[1] = "C:\\BBS\\DATA\\";
             // Sends the first move into entry 1 as well, so that one foreign directory serves
             // both kinds of file. Unlike the plain change of path in the case before, this is
             // refused as an error.
             plan.moves[0].to.directory = 1;
             writeJournal(b.ctx, plan);
         },
         Severity::Error, 0, 0, "/board/DATA/KWZVOTE.JNL",
         "names C:\\BBS\\DATA\\, which is none of the compaction's own"},
        {"journal deleting a live question's votes",
         [](CheckBoard& b) {
             auto plan = fittingPlan(b);
             for (auto& f : plan.discards) {
                 // The new name is still one the compaction uses and the digests still match. The
                 // fault shows only when the planned deletions are compared with the deletion
                 // marks: question 2 is marked, question 3 is not.
                 if (f.leaf == "KWZVANSR.2") f.leaf = "KWZVANSR.3";
             }
             writeJournal(b.ctx, plan);
         },
         Severity::Error, 0, 0, "/board/DATA/KWZVOTE.JNL",
         "keeping the lock: C:\\BOARD\\DATA\\KWZVOTE.JNL deletes or moves other files than the deletion marks of "
         "the 3 questions it was planned from call for"},
        {"journal planned from no question",
         [](CheckBoard& b) {
             CompactionPlan plan;
             // The plan's other fields keep their defaults, so it stands for no question at all,
             // while the board's question file holds three.
             plan.directories = {"DATA\\"};
             plan.discards = {{0, "KWZVANSR.1"}};
             writeJournal(b.ctx, plan);
         },
         Severity::Error, 0, 0, "/board/DATA/KWZVOTE.JNL",
         "keeping the lock: C:\\BOARD\\DATA\\KWZVOTE.JNL was planned from no question, yet KWZVOTE.QTN holds 3"},
        {"question added while the journal waited",
         [](CheckBoard& b) {
             // Written before the fourth record is added, so its digest covers the first three
             // records only. Those are unchanged, and the addition is recognised as the door's and
             // not as another question file.
             writeJournal(b.ctx, fittingPlan(b));
             b.records.push_back(TestBoard::question("Added", "040124", 2, 1));
             // The added question needs its votes and menu to be sound itself; a missing menu
             // would be a second finding and fail the case.
             b.putAnswers(4, {1});
             b.putMenu(4, {"Yes", "No"});
         },
         Severity::Warning, 0, 0, "/board/DATA/KWZVOTE.JNL",
         "the door added 1 question since, whose files the run moves along with them"},
        {"journal naming a file not the compaction's",
         [](CheckBoard& b) {
             auto plan = fittingPlan(b);
             // Directory 0 is the display directory, so the expected text places the file under
             // MENUS.
             plan.discards = {{0, "AUTOEXEC.BAT"}};
             writeJournal(b.ctx, plan);
         },
         Severity::Error, 0, 0, "/board/DATA/KWZVOTE.JNL", "names MENUS\\AUTOEXEC.BAT, which is none of"},
        {"damaged second-stage journal", [](CheckBoard& b) { b.put("DATA/KWZVOTE.JN2", std::string(512, 'x')); },
         Severity::Error, 0, 0, "/board/DATA/KWZVOTE.JN2",
         "keeping the lock: C:\\BOARD\\DATA\\KWZVOTE.JN2 does not decode: it is made only by renaming a whole journal"},
        {"torn journal beside staging files",
         [](CheckBoard& b) {
             // A journal that does not decode is an error only because of the staging file put
             // beside it. The next case has the same torn journal alone, and there the run just
             // discards it.
             b.put("DATA/KWZVOTE.JNL", "KWZJRNL2");
             b.put("MENUS/KWZ00001.STG", "a menu set aside");
         },
         Severity::Error, 0, 0, "/board/DATA/KWZVOTE.JNL", "does not decode, yet files were set aside"},
        {"torn journal", [](CheckBoard& b) { b.put("DATA/KWZVOTE.JNL", "KWZJRNL2"); }, Severity::Warning, 0, 0,
         "/board/DATA/KWZVOTE.JNL", "the run discards it"},
        {"stray staging file", [](CheckBoard& b) { b.put("MENUS/KWZ00001.STG", "a menu set aside"); },
         Severity::Warning, 0, 0, "/board/MENUS/KWZ00001.STG", "keeps it aside as KWZnnnnn.OLD"},
        {"journal name taken by a directory", [](CheckBoard& b) { b.fs.makeDirectory("/board/DATA/KWZVOTE.JN2"); },
         Severity::Error, 0, 0, "/board/DATA/KWZVOTE.JN2",
         "releasing the lock: C:\\BOARD\\DATA\\KWZVOTE.JN2 is a directory, where the compaction keeps a file of its "
         "own: remove or rename it"},
        {"leftover copy with more questions",
         [](CheckBoard& b) { b.put("DATA/KWZVOTE.TMP", std::string(4 * QuestionRecord::kSize, 'q')); },
         Severity::Warning, 0, 0, "/board/DATA/KWZVOTE.TMP",
         "4 questions, more than KWZVOTE.QTN's 3: the run keeps KWZVOTE.QTN and moves this aside to KWZVOTE.OLD"},
        {"leftover copy with fewer questions",
         [](CheckBoard& b) { b.put("DATA/KWZVOTE.TMP", std::string(QuestionRecord::kSize, 'q')); }, Severity::Warning,
         0, 0, "/board/DATA/KWZVOTE.TMP", "a leftover copy of 1 questions: the run deletes it"},
    };
    for (const auto& c : cases) {
        // A fresh board for each case, so that no fault carries over to the next.
        CheckBoard board;
        c.spoil(board);
        const BoardCheck check = board.check();
        std::string all;
        for (const auto& f : check.findings) all += "\n  " + f.text;
        // Exactly one finding, or the test ends here and the remaining cases do not run. The
        // message lists what was found instead.
        ASSERT_EQ(check.findings.size(), 1u) << c.problem << ":" << all;
        const BoardFinding& finding = check.findings.front();
        EXPECT_EQ(finding.severity, c.severity) << c.problem;
        std::ostringstream printed;
        // The exit status is 1 for an error only; warnings and notes give 0, as they would not
        // stop the run.
        EXPECT_EQ(printBoardCheck(check, printed), c.severity == Severity::Error ? 1 : 0) << c.problem;
        EXPECT_EQ(finding.question, c.question) << c.problem;
        EXPECT_EQ(finding.numberAfterCompaction, c.numberAfterCompaction) << c.problem;
        EXPECT_EQ(finding.hostPath, c.hostPath) << c.problem;
        EXPECT_NE(finding.text.find(c.says), std::string::npos) << c.problem << ": " << finding.text;
    }
}

// A sticky directory (a shared /tmp-like one) lets a user create files but
// rename or delete only its own: each file the run must move or remove and
// cannot is an error, an old vote-count file only a warning (the run leaves it).
// Every door file the run touches, linked: one line naming it, an error where
// the run would open it through a symbolic link or write it under two names,
// a warning where it only renames or deletes that name. The check's own opens
// of the same file fail on the link too; only the link's line is left of them.
TEST(BoardCheck, EachLinkedDoorFileIsOneFindingSayingToReplaceTheLink) {
    enum Link { Symbolic, HardLink };
    const struct {
        const char* file;  // under /board
        Link link;
        Severity severity;
        std::int32_t question;
        // 0 beside a real question number means the question goes: question 2 is deleted and gets
        // no new number.
        std::int32_t numberAfterCompaction;
    } cases[] = {
        {"DATA/KWZVOTE.QTN", Symbolic, Severity::Error, 0, 0},  {"DATA/KWZVOTE.QTN", HardLink, Severity::Error, 0, 0},
        {"DATA/KWZVOTE.TMP", Symbolic, Severity::Error, 0, 0},  {"DATA/KWZVOTE.JNL", Symbolic, Severity::Error, 0, 0},
        {"DATA/KWZVOTE.JN2", HardLink, Severity::Error, 0, 0},  {"DATA/KWZVOTE.OLD", Symbolic, Severity::Error, 0, 0},
        {"DATA/FILELOCK.KWZ", Symbolic, Severity::Error, 0, 0}, {"DATA/USERFILE.DAT", Symbolic, Severity::Error, 0, 0},
        {"DATA/USERFILE.DAT", HardLink, Severity::Error, 0, 0}, {"MENUS/KWZV1.MNU", Symbolic, Severity::Error, 1, 1},
        {"MENUS/KWZV3.MNU", HardLink, Severity::Warning, 3, 2},  // only read and renamed
        {"MENUS/KWZV2.MNU", Symbolic, Severity::Warning, 2, 0},  // only deleted with its question
        {"MENUS/KWZR1.MNU", Symbolic, Severity::Error, 1, 1},   {"MENUS/KWZR3.MNU", HardLink, Severity::Error, 3, 2},
        {"DATA/KWZVANSR.1", Symbolic, Severity::Error, 1, 1},   {"DATA/KWZVANSR.3", HardLink, Severity::Error, 3, 2},
        {"DATA/KWZR1.RND", Symbolic, Severity::Warning, 1, 1},  // deleted before the new counts are made
        {"DATA/KWZR3.RND", HardLink, Severity::Warning, 3, 2},
    };
    for (const auto& c : cases) {
        const std::string file = c.file;
        const std::string label = file + (c.link == Symbolic ? " symbolic" : " hard-linked");
        CheckBoard board;
        // Set as lastTouch because check() writes the question file itself, and a link to it can
        // be made only after that. The captured references stay valid, since the hook runs inside
        // check() in the same pass of the loop.
        board.lastTouch = [&](CheckBoard& b) {
            // Files the sound board lacks, such as the journal or an old vote count, are made
            // first. The lock file is left empty, which is a free lock, since other contents would
            // say something about a holder.
            if (!b.has(file)) b.put(file, file.ends_with(".KWZ") ? "" : "x");
            if (c.link == Symbolic) b.linkOutside(file);
            if (c.link == HardLink) b.secondName(file);
        };
        const BoardCheck check = board.check();
        std::vector<const BoardFinding*> aboutTheLink;
        std::string all;
        for (const auto& f : check.findings) {
            all += "\n  " + f.hostPath + ": " + f.text;
            // Other findings on the board are let through here, as a made-up file holding x may
            // earn its own. Only lines for this path that speak of a link are counted, and there
            // must be one. The pointers stay valid while check lives unchanged.
            if (f.hostPath == "/board/" + file && f.text.find("link") != std::string::npos) aboutTheLink.push_back(&f);
        }
        ASSERT_EQ(aboutTheLink.size(), 1u) << label << ":" << all;
        const BoardFinding& finding = *aboutTheLink.front();
        EXPECT_EQ(finding.severity, c.severity) << label;
        EXPECT_EQ(finding.question, c.question) << label;
        EXPECT_EQ(finding.numberAfterCompaction, c.numberAfterCompaction) << label;
        EXPECT_NE(finding.text.find(c.link == Symbolic ? "is a symbolic link" : "has 2 names"), std::string::npos)
            << label << ": " << finding.text;
        EXPECT_NE(finding.text.find("replace the link by the file itself"), std::string::npos) << label;
        // Error 75 is demanded for errors only; a link the run merely renames or deletes does not
        // stop it.
        if (c.severity == Severity::Error) {
            EXPECT_NE(finding.text.find("would stop with error 75"), std::string::npos)
                << label << ": " << finding.text;
        }
    }
}

// A directory under a door file's name is said to be one, once (its link
// count of 2 on a real host is no second name); a file mounted over a door file's name from
// another device is refused by the run as a link is, and said so once.
TEST(BoardCheck, ADirectoryOrAFileMountedUnderADoorFilesNameIsOneFindingSayingWhatItIs) {
    enum Kind { Directory, Mounted };
    const struct {
        const char* file;  // under /board
        Kind kind;
        // No question numbers in this table: the test compares severity and wording only.
        Severity severity;
    } cases[] = {
        {"DATA/KWZVANSR.1", Directory, Severity::Error},  {"MENUS/KWZR3.MNU", Directory, Severity::Error},
        {"MENUS/KWZV2.MNU", Directory, Severity::Error},   // looked at before its question's files go
        {"DATA/KWZR3.RND", Directory, Severity::Warning},  // an old vote count the run never opens
        {"DATA/KWZVOTE.QTN", Mounted, Severity::Error},   {"MENUS/KWZV3.MNU", Mounted, Severity::Error},
        {"DATA/KWZR1.RND", Mounted, Severity::Error},    // question 1's new counts go there
        {"DATA/KWZR3.RND", Mounted, Severity::Warning},  // question 3 becomes 2: only deleted
    };
    for (const auto& c : cases) {
        const std::string file = c.file;
        const std::string label = file + (c.kind == Directory ? " a directory" : " mounted");
        CheckBoard board;
        board.lastTouch = [&](CheckBoard& b) {
            if (c.kind == Directory) {
                // The file must go before a directory can take its name. The ASSERT leaves only
                // this hook, not the test, but it still marks the test as failed.
                if (b.has(file)) {
                    ASSERT_EQ(b.remove(file), 0);
                }
                b.fs.makeDirectory("/board/" + file);
            } else {
                if (!b.has(file)) b.put(file, "x");
                // Gives the file a device number other than its directory's, which is how a file
                // mounted over the name shows itself.
                b.fs.setDevice("/board/" + file, 2);
            }
        };
        const BoardCheck check = board.check();
        std::vector<const BoardFinding*> aboutTheFile;
        std::string all;
        for (const auto& f : check.findings) {
            all += "\n  " + f.hostPath + ": " + f.text;
            // Counts all findings on this path, whatever they say, and so is stricter than the
            // test for links: a second complaint about the same file fails the case.
            if (f.hostPath == "/board/" + file) aboutTheFile.push_back(&f);
        }
        ASSERT_EQ(aboutTheFile.size(), 1u) << label << ":" << all;
        const BoardFinding& finding = *aboutTheFile.front();
        EXPECT_EQ(finding.severity, c.severity) << label << ": " << finding.text;
        EXPECT_NE(
            finding.text.find(c.kind == Directory ? "is a directory" : "lies on another device than its directory"),
            std::string::npos)
            << label << ": " << finding.text;
        if (c.severity == Severity::Error) {
            EXPECT_NE(finding.text.find("would stop with error 75"), std::string::npos)
                << label << ": " << finding.text;
        }
    }
}

// Sysops link board directories: the files in a linked directory are the
// board's own, and nothing is reported.
TEST(BoardCheck, ABoardDirectoryThatIsASymbolicLinkIsNoFinding) {
    CheckBoard board;
    board.lastTouch = [](CheckBoard& b) {
        b.fs.makeDirectory("/disk2");
        // The directories move with their files, the question file included, as check() has
        // written it by now. A link then takes the old name, so the same paths lead to the same
        // files.
        for (const std::string dir : {"DATA", "MENUS"}) {
            ASSERT_EQ(b.fs.rename("/board/" + dir, "/disk2/" + dir), 0);
            b.fs.makeSymbolicLink("/board/" + dir, "/disk2/" + dir);
        }
    };
    const BoardCheck check = board.check();
    std::string all;
    for (const auto& f : check.findings) all += "\n  " + f.hostPath + ": " + f.text;
    EXPECT_TRUE(check.findings.empty()) << all;
    // Shows that the question file was really read through the link; an empty list of findings
    // alone would not prove that.
    EXPECT_EQ(check.questionCount, 3);
}

TEST(BoardCheck, FilesTheRunMustMoveOrDeleteInAStickyDirectoryOfAnotherUser) {
    CheckBoard board;
    // An old vote count numbered 7, which no question uses. Failing to delete it does not stop the
    // run, so it is expected as a warning among the errors.
    board.put("DATA/KWZR7.RND", "old");
    // A user who owns neither the files nor the directories. Mode 01777 lets anyone create files
    // there, but the sticky bit leaves renaming and deleting to the owner of the file or of the
    // directory.
    board.fs.setRunningUser(1001, 1000);
    for (const char* dir : {"/board/DATA", "/board/MENUS"}) board.fs.setOwnership(dir, {01777, 0, 0});
    // Every file is the board user's (1000:1000), as the memory file system makes them.
    std::vector<std::string> seen;
    // The result is a temporary. Looping over its member directly binds a reference to it, which
    // keeps the whole result alive until the loop ends.
    for (const auto& f : board.check().findings) {
        // Anything that is not an error is labelled warning here. The text is cut at its first
        // colon, or kept whole if it has none, so the expected lines leave out the consequences.
        seen.push_back(std::string(f.severity == Severity::Error ? "error " : "warning ") + f.hostPath + ": " +
                       f.text.substr(0, f.text.find(':')));
    }
    const std::string sticky = "(its directory is sticky and the file another user's)";
    // The order counts too: the files of the deleted question, then the renames for question 3,
    // the question file, and the warnings last. The files of question 1 are absent because it
    // keeps its number and they need no move.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "error /board/MENUS/KWZV2.MNU: cannot be deleted by the user this check runs as " + sticky,
                        "error /board/DATA/KWZVANSR.2: cannot be deleted by the user this check runs as " + sticky,
                        "error /board/MENUS/KWZV3.MNU: cannot be renamed by the user this check runs as " + sticky,
                        "error /board/MENUS/KWZR3.MNU: cannot be renamed by the user this check runs as " + sticky,
                        "error /board/DATA/KWZVANSR.3: cannot be renamed by the user this check runs as " + sticky,
                        "error /board/DATA/KWZVOTE.QTN: cannot be renamed by the user this check runs as " + sticky,
                        "warning /board/DATA/KWZR7.RND: cannot be deleted by the user this check runs as " + sticky,
                        "warning /board/DATA/KWZVOTE.QTN: belongs to user 1000, group 1000, not to the user this "
                        "check runs as",
                    }));
}

TEST(BoardCheck, ManyFilesOfAnotherOwnerAreSummedUpAfterTheFirstTen) {
    CheckBoard board;
    // Replaces the three records by twelve live ones, so nothing is deleted or renumbered. Having
    // no answers, they need no menus either.
    board.records.assign(12, TestBoard::question("Q", "010124", 0, 1));
    for (int n = 1; n <= 12; ++n) {
        board.put("MENUS/KWZR" + std::to_string(n) + ".MNU", "old");
        board.fs.setOwnership("/board/MENUS/KWZR" + std::to_string(n) + ".MNU", {0644, 0, 0});
    }
    for (const char* votes : {"/board/DATA/KWZVANSR.1", "/board/DATA/KWZVANSR.2", "/board/DATA/KWZVANSR.3"}) {
        ASSERT_EQ(board.fs.remove(votes), 0);  // no answers, so any vote would be outside them
    }
    const BoardCheck check = board.check();
    // Twelve displays of another owner give ten lines of their own and one that sums up the
    // remaining two: 10 + 1 = 11.
    ASSERT_EQ(check.findings.size(), 11u);
    EXPECT_NE(check.findings[9].text.find("belongs to user 0"), std::string::npos);
    EXPECT_EQ(check.findings[10].text, "2 more files the run changes belong to another user or group than this file");
}

TEST(BoardCheck, MoreThan999QuestionsIsAWarning) {
    CheckBoard board;
    // One more than the 999 that pass without this warning. The questions have no answers and no
    // marks, so the number of questions is the only thing left to report.
    board.records.assign(1000, TestBoard::question("Q", "010124", 0, 1));
    for (const char* votes : {"/board/DATA/KWZVANSR.1", "/board/DATA/KWZVANSR.2", "/board/DATA/KWZVANSR.3"}) {
        ASSERT_EQ(board.fs.remove(votes), 0);  // no answers, so any vote would be outside them
    }
    const BoardCheck check = board.check();
    ASSERT_EQ(check.findings.size(), 1u) << check.findings.back().text;
    EXPECT_EQ(check.findings[0].severity, Severity::Warning);
    EXPECT_NE(check.findings[0].text.find("holds 1000 questions"), std::string::npos) << check.findings[0].text;
}

TEST(BoardCheck, AQuestionMarkedDeletedIsNotCheckedSinceTheRunRemovesIt) {
    CheckBoard board;
    // Author 0 and a missing menu are both errors on a live question, as the table of problems
    // shows. On question 2 they must pass in silence.
    board.records[1].setEnteredBy(0);
    ASSERT_EQ(board.fs.remove("/board/MENUS/KWZV2.MNU"), 0);
    EXPECT_TRUE(board.check().findings.empty());
}

TEST(BoardCheck, WithoutItsDataDirectoryNothingElseIsLookedAt) {
    CheckBoard board;
    // Both directories are wrong, yet one finding is expected: the check stops at the data
    // directory and does not go on to complain about the display directory.
    board.put("syspaths.cfg", pathsFile("NOWHERE", "NOWHERE"));
    const BoardCheck check = board.check();
    ASSERT_EQ(check.findings.size(), 1u);
    EXPECT_NE(check.findings[0].text.find("data directory"), std::string::npos);
}

TEST(PrintBoardCheck, OneLinePerFindingWithTheNumbersTheDoorShowsNow) {
    CheckBoard board;
    ASSERT_EQ(board.fs.remove("/board/MENUS/KWZV3.MNU"), 0);
    // Question 4 does not exist, so this file adds a warning to the error above, and the report
    // shows both kinds and counts both in its last line.
    board.putAnswers(4, {1});
    std::ostringstream out;
    EXPECT_EQ(printBoardCheck(board.check(), out), 1);
    // Compares the whole report, so a change in wording, order or line breaks shows up here. Only
    // question 3 has its later number in brackets, as it is the one that gets another.
    EXPECT_EQ(out.str(),
              "Checking the board as tonight's run would find it; nothing is changed.\n"
              "Question numbers are those the door shows now, before the compaction; where the\n"
              "compaction will give a question another number, that number follows it.\n"
              "The question file holds 3 questions, 1 of them marked deleted (the run removes it).\n"
              "error: question 3 (2 after the compaction), /board/MENUS/KWZV3.MNU: missing, and the question has 3 "
              "answers: the run would stop with error 52 (Bad file number)\n"
              "warning: /board/DATA/KWZVANSR.4: numbered 4, above the 3 questions: no question uses it, and a "
              "question added later as number 4 would take it over\n"
              "1 error, 1 warning: tonight's run would not complete.\n");
}

TEST(PrintBoardCheck, ASoundBoardExitsZero) {
    CheckBoard board;
    std::ostringstream out;
    EXPECT_EQ(printBoardCheck(board.check(), out), 0);
    EXPECT_NE(out.str().find("No problems found: tonight's run would complete.\n"), std::string::npos);
}

TEST(PrintBoardCheck, QuietLeavesOnlyTheFindings) {
    CheckBoard sound;
    std::ostringstream nothing;
    // The third argument asks for the quiet form: no heading, no counts and no closing line. With
    // no findings nothing at all is printed.
    EXPECT_EQ(printBoardCheck(sound.check(), nothing, true), 0);
    EXPECT_EQ(nothing.str(), "");

    CheckBoard locked;
    locked.put("DATA/FILELOCK.KWZ", "4\r\n");
    std::ostringstream out;
    // A lock held by another node is a note, so it is printed even in the quiet form but leaves
    // the status 0. A command chained behind the check with && therefore still runs.
    EXPECT_EQ(printBoardCheck(locked.check(), out, true), 0) << "kwzmaint --check 1 && kwzmaint 1 runs tonight";
    EXPECT_EQ(out.str(),
              "note: /board/DATA/FILELOCK.KWZ: held by node 4: the run would wait until node 4 frees it "
              "(with --lock-timeout it gives up with exit status 3)\n");
}

TEST(PrintBoardCheck, OneFindingAboutSeveralQuestionsIsOneLineListingThem) {
    CheckBoard board;
    // Both authors lie beyond the two users. The findings share one line, where question 3 also
    // gives its later number and question 1, which keeps its own, does not.
    board.records[0].setEnteredBy(5);
    board.records[2].setEnteredBy(6);
    std::ostringstream out;
    EXPECT_EQ(printBoardCheck(board.check(), out), 0);
    // The leading line break ties the match to the start of a line, so the severity has to come
    // first.
    EXPECT_NE(out.str().find("\nwarning: questions 1 (user 5) and 3 (user 6; 2 after the compaction), "
                             "/board/DATA/USERFILE.DAT: entered by a user beyond the 2 users of the user file"),
              std::string::npos)
        << out.str();
    // The joined line counts as one warning, not as two, and a warning does not keep the run from
    // completing.
    EXPECT_NE(out.str().find("\n0 errors, 1 warning: tonight's run would complete.\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace kwz
