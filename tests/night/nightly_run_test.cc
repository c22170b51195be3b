/*
 * Runs whole nightly runs against a board held in memory and checks the outcome, the console rows,
 * the files left behind and the reported events. A test builds a Board, adds stale files, another
 * node's lock or injected host faults, calls run(), and then compares. Recorder is the observer
 * the run reports to, and its afterTally hook can change the board in the middle of a run. Time
 * comes from a fake clock, whose duringPause hook plays the part of another node while the run
 * waits for FILELOCK.KWZ. The lock is the thread through it all: the board may change only once
 * the lock is held, and a failed run gives it up unless a compaction is half done.
 */
#include "night/nightly_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_board.h"
#include "testing/fake_clock.h"

namespace kwz {
namespace {

using test::pathsField;

using test::TestBoard;

// Every event as one line, and a hook run after each tally.
class Recorder : public RunObserver {
public:
    // The text arrives as a view, so both lists keep their own string copy that outlives the call.
    // Events mixes steps with warnings and deletions in order of arrival; phases holds steps
    // alone.
    void onStep(RunPhase phase, std::string_view d) override {
        events.push_back("step " + std::string(d));
        phases.emplace_back(phase, d);
    }
    void onWarning(std::string_view /*code*/, std::string_view t) override {
        events.push_back("warning " + std::string(t));
    }
    // Only the DOS name is kept, so tests look for lines such as "deleted
    // C:\BOARD\DATA\KWZR9.RND", not for the path under /board.
    void onFileDeleted(std::string_view n, std::string_view /*hostPath*/) override {
        events.push_back("deleted " + std::string(n));
    }
    // The number is recorded before the hook runs, so the hook already finds it in tallied. The
    // check is needed because calling an empty std::function throws.
    void onQuestionTallied(const TallySummary& s) override {
        tallied.push_back(s.number);
        if (afterTally) afterTally(s.number);
    }
    std::vector<std::string> events;
    std::vector<std::pair<RunPhase, std::string>> phases;  // of every step, with its text
    std::vector<std::int32_t> tallied;
    // Runs inside the run, between two questions, so whatever it does to the board is seen by the
    // rest of the tally. Left empty, it does nothing.
    std::function<void(std::int32_t)> afterTally;

    // Compares the whole line, prefix included; a part of a warning's text does not match.
    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
};

// Fills a row with blanks to the 80 columns that console.row() returns, so padded("") is a blank
// row. The text must not exceed 80 characters: the unsigned subtraction would wrap and the string
// constructor would throw.
std::string padded(const std::string& row) { return row + std::string(80 - row.size(), ' '); }

// A small board: syspaths.cfg naming DATA and MENUS, four users, and a
// question with two answers under each number given.
struct Board : TestBoard {
    // The records go into the question file in list order without their numbers, while answers and
    // menus are named by number. The numbers should therefore run 1, 2, 3 so that each record
    // meets its own files. With an empty list no question file is put at all.
    explicit Board(const std::vector<int>& questionNumbers = {}) {
        // The position of a field decides its meaning: the third names the data directory and the
        // fifth the menus, so the empty fields between them must stay.
        put("syspaths.cfg", pathsField("") + pathsField("") + pathsField("DATA") + pathsField("") +
                                pathsField("MENUS") + std::string(160, ' '));
        putUsers({"ALICE", "BOB", "CAROL", "DAVE"});
        std::vector<QuestionRecord> records;
        for (int n : questionNumbers) {
            records.push_back(question("Question " + std::to_string(n), "010124", 2, 1));
            // One vote for each of the four users put above, in the same order.
            putAnswers(n, {1, 2, 0, 1});
            putMenu(n, {"Yes", "No"});
        }
        if (!questionNumbers.empty()) putQuestions(records);
    }

    // An empty tail runs as node 0, and default lock options set no time limit on the wait. The
    // options are filled by position, so their order here must follow the struct's.
    RunOutcome run(const std::string& tail = "", LockOptions lock = {}, bool dryRun = false) {
        return runNightly(context, clock, NightlyRunOptions{tail, lock, dryRun});
    }

    // Tells whether a run left a file open on channels 1 to 255. The loop ends only because c can
    // reach 256, so Channel has to be wider than eight bits.
    bool anyChannelOpen() const {
        for (Channel c = 1; c <= 255; ++c) {
            if (files.isOpen(c)) return true;
        }
        return false;
    }

    test::FakeClock clock;
    // Must stay declared before context: members are initialised in declaration order, and
    // context's initialiser hands this recorder to the board.
    Recorder recorder;
    RunContext& context = listenWith(recorder);
};

TEST(NightlyRun, CompleteRunShowsTheBannerTalliesEveryQuestionAndReleasesTheLock) {
    Board board({1, 2, 3});
    // No question 9 exists, so the tally cannot make this file again and its absence proves the
    // deletion. KWZR3.RND, checked below, is the opposite: it exists only because the tally wrote
    // it.
    board.put("DATA/KWZR9.RND", "stale");
    board.put("DATA/kwzr2.rnd", "stale");

    const RunOutcome outcome = board.run("2");

    EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
    EXPECT_EQ(exitStatus(outcome), 0);
    EXPECT_EQ(board.context.nodeNumber, 2);
    EXPECT_EQ(board.context.dataDir, "DATA\\");
    // The bar after the dots is the spinner's last character, left on the banner's row.
    EXPECT_EQ(board.console.row(10), padded("Running Nightly Maint...|"));
    EXPECT_EQ(board.recorder.tallied, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_FALSE(board.has("DATA/KWZR9.RND"));
    EXPECT_TRUE(board.recorder.has("deleted C:\\BOARD\\DATA\\KWZR9.RND"));
    EXPECT_TRUE(board.has("MENUS/KWZR3.MNU"));
    EXPECT_TRUE(board.has("DATA/KWZR3.RND"));
    EXPECT_FALSE(board.has("DATA/FILELOCK.KWZ"));
    EXPECT_FALSE(board.anyChannelOpen());
    // Row 15 is where a fatal error line would stand.
    EXPECT_EQ(board.console.row(15), padded(""));
    EXPECT_TRUE(board.clock.pauses.empty());
}

TEST(NightlyRun, WaitingMessagesFollowTheBannerWhereTheSpinnerLeftTheCursor) {
    Board board({1});
    board.put("DATA/FILELOCK.KWZ", "5\r\n");
    // Pauses of 3, 2, 2, 1, 1 and 3 seconds bring the clock to 3, 5, 7, 8, 9 and 12, so the hook
    // first sees 10 or more at the sixth. The result of remove is dropped because a later pause
    // may find the lock already gone.
    board.clock.duringPause = [&board] {
        // Node 5 ends its session: the lock is there at the first such pause and gone at the next.
        if (board.clock.elapsed() >= std::chrono::seconds(10)) (void)board.fs.remove("/board/DATA/FILELOCK.KWZ");
    };

    const RunOutcome outcome = board.run("2");

    EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
    EXPECT_EQ(board.clock.pauses.size(), 6u);
    const std::string message = "System Resource in use by another user. One moment please!";
    EXPECT_EQ(board.console.row(10), padded("Running Nightly Maint...|"));
    // The message comes on every third pass and moves the cursor three rows on: pass 3 writes row
    // 11 and pass 6 row 14. Row 17, checked below, would get the third one, but the lock is gone
    // by pass 7.
    EXPECT_EQ(board.console.row(11), padded(message));
    EXPECT_EQ(board.console.row(12), padded(""));
    EXPECT_EQ(board.console.row(14), padded(message));
    EXPECT_EQ(board.console.row(17), padded(""));
    EXPECT_FALSE(board.has("DATA/FILELOCK.KWZ"));
}

// The loop has to look at the question file's size again as it goes. A count taken once at the
// start would stop after question 2.
TEST(NightlyRun, QuestionsAddedWhileTheLoopRunsAreTalliedToo) {
    Board board({1, 2});
    board.recorder.afterTally = [&board](std::int32_t number) {
        if (number != 1) return;  // another node adds question 3 meanwhile
        // putQuestions writes the whole file, so the first two records are given again to keep
        // them. The hook acts after question 1 only, while the loop still has question 2 ahead of
        // it.
        board.putQuestions({TestBoard::question("Question 1", "010124", 2, 1),
                            TestBoard::question("Question 2", "010124", 2, 1),
                            TestBoard::question("Question 3", "020124", 2, 2)});
        board.putAnswers(3, {2, 2});
        board.putMenu(3, {"Red", "Blue"});
    };

    const RunOutcome outcome = board.run();

    EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
    EXPECT_EQ(board.recorder.tallied, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(board.has("MENUS/KWZR3.MNU"));
}

TEST(NightlyRun, NoQuestionsStillDeletesOldVoteCountsAndRemovesTheLock) {
    Board board;
    board.put("DATA/KWZR1.RND", "old");
    // A number of two digits, so the deletion is not limited to KWZR and one digit.
    board.put("DATA/KWZR12.RND", "old");
    // Run() without a tail is node 0, so this lock counts as the run's own and is taken over
    // without a wait.
    board.put("DATA/FILELOCK.KWZ", "0\r\n");  // left by this node's last run

    const RunOutcome outcome = board.run();

    EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
    EXPECT_TRUE(board.recorder.tallied.empty());
    EXPECT_FALSE(board.has("DATA/KWZR1.RND"));
    EXPECT_FALSE(board.has("DATA/KWZR12.RND"));
    EXPECT_FALSE(board.has("DATA/FILELOCK.KWZ"));
    EXPECT_EQ(board.console.row(10), padded("Running Nightly Maint...|"));
}

TEST(NightlyRun, AnOldVoteCountFileThatCannotGoIsNoFailure) {
    Board board({1});
    board.put("DATA/KWZR5.RND", "old");
    board.put("DATA/KWZR9.RND", "old");
    // A name with no number at all falls under the same deletion.
    board.put("DATA/KWZR.RND", "old");
    // The last two values are how many matching calls pass first and how many then fail; -1 keeps
    // the fault on for every later call.
    board.fs.injectFault({FsOp::Remove, "KWZR5.RND", EACCES, 0, -1});

    const RunOutcome outcome = board.run("1");

    EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
    // The board has only question 1, so the tally never writes KWZR5.RND and the old contents
    // stand.
    EXPECT_EQ(board.get("DATA/KWZR5.RND"), "old");
    EXPECT_FALSE(board.has("DATA/KWZR9.RND"));
    EXPECT_FALSE(board.has("DATA/KWZR.RND"));
    EXPECT_TRUE(board.recorder.has("deleted C:\\BOARD\\DATA\\KWZR.RND"));
    EXPECT_TRUE(board.recorder.has("deleted C:\\BOARD\\DATA\\KWZR9.RND"));
    EXPECT_EQ(board.recorder.tallied, (std::vector<std::int32_t>{1}));
    const auto warned = std::count_if(
        board.recorder.events.begin(), board.recorder.events.end(),
        [](const std::string& e) { return e.starts_with("warning ") && e.find("KWZR5.RND") != std::string::npos; });
    EXPECT_EQ(warned, 1);
}

// The order is a rule, not a matter of display. The lock lies in the data directory that
// syspaths.cfg names, so that file is read first, and the lock is held before the first deletion
// and given up after the last tally.
TEST(NightlyRun, StepsAreReportedInTheirOrder) {
    Board board({1});
    board.run();
    std::vector<std::string> steps;
    for (const auto& e : board.recorder.events) {
        if (e.starts_with("step ")) steps.push_back(e);
    }
    EXPECT_EQ(steps,
              (std::vector<std::string>{"step Reading syspaths.cfg", "step Waiting for the node lock",
                                        "step Deleting the old vote-count files", "step Compacting the question file",
                                        "step Tallying the questions", "step Removing the node lock"}));
}

// What listens to the run tells the steps apart by their phase alone, so
// each step must carry its own: a dry run looks at the lock instead of
// waiting for it, and has no lock to remove.
TEST(NightlyRun, EveryStepCarriesItsPhase) {
    using P = RunPhase;
    // Phase and text are compared together, so a step with the right words under another step's
    // phase fails.
    const struct {
        bool dryRun;
        std::vector<std::pair<RunPhase, std::string>> phases;
    } cases[] = {
        {false,
         {{P::PathsFile, "Reading syspaths.cfg"},
          {P::LockWait, "Waiting for the node lock"},
          {P::OldVoteCounts, "Deleting the old vote-count files"},
          {P::Compaction, "Compacting the question file"},
          {P::Tally, "Tallying the questions"},
          {P::LockRelease, "Removing the node lock"}}},
        {true,
         {{P::PathsFile, "Reading syspaths.cfg"},
          {P::LockLook, "Looking at the node lock (dry run: not waited for, not taken)"},
          {P::OldVoteCounts, "Deleting the old vote-count files"},
          {P::Compaction, "Compacting the question file"},
          {P::Tally, "Tallying the questions"}}},
    };
    for (const auto& c : cases) {
        // A fresh board for each case, so the real run's changes are not what the dry run finds.
        Board board({1});
        board.run("1", {}, c.dryRun);
        EXPECT_EQ(board.recorder.phases, c.phases) << (c.dryRun ? "dry run" : "run");
    }
}

// One way to make a run fail. Arrange works on a finished board with questions 1 and 2, just
// before the run starts, and code is the error number expected on the screen and in the outcome.
struct FatalCase {
    const char* name;
    std::string tail;
    std::function<void(Board&)> arrange;
    int code;
    bool lockLeftInPlace;  // FILELOCK.KWZ after the run
};

TEST(NightlyRun, FatalErrorShowsLineAndDetailClosesEverythingAndExitsOne) {
    const FatalCase cases[] = {
        {"node number out of range", "40000", [](Board&) {}, 6, false},
        {"data directory missing", "1",
         [](Board& b) {
             // Only the data directory's field differs from the usual file, so the paths are read
             // without trouble and the failure comes when NOWHERE is used.
             b.put("syspaths.cfg",
                   pathsField("") + pathsField("") + pathsField("NOWHERE") + pathsField("") + pathsField("MENUS"));
         },
         76, false},
        {"disk full writing a results display", "1",
         [](Board& b) {
             // Question 1 goes through and the disk fills at question 2, so the failure strikes
             // with the lock held and work under way. That makes the checks for closed channels
             // and a removed lock mean something.
             b.fs.injectFault({FsOp::Write, "KWZR2.MNU", ENOSPC, 0, -1});
         },
         61, false},
        {"answer menu missing", "1", [](Board& b) { EXPECT_EQ(b.fs.remove("/board/MENUS/KWZV2.MNU"), 0); }, 52, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board board({1, 2});
        c.arrange(board);

        const RunOutcome outcome = board.run(c.tail);

        // An ASSERT, since the lines below dereference outcome.error, which is there only after a
        // fatal end.
        ASSERT_EQ(outcome.status, RunStatus::Fatal);
        EXPECT_EQ(exitStatus(outcome), 1);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), c.code) << outcome.error->detail();
        const std::string code = std::to_string(c.code);
        // The row is compared to the letter, with its double spaces and its spelling, so a change
        // to the wording in the run has to be made here too.
        EXPECT_EQ(board.console.row(15), padded("Unexpected Error Number  " + code + "  Has Occured!"));
        EXPECT_EQ(padded(outcome.fatalLine), board.console.row(15));
        EXPECT_TRUE(board.console.row(16).starts_with("Error " + code + " ")) << board.console.row(16);
        EXPECT_NE(outcome.message.find(outcome.error->detail()), std::string::npos) << outcome.message;
        EXPECT_FALSE(outcome.lockKept);
        EXPECT_EQ(board.has("DATA/FILELOCK.KWZ"), c.lockLeftInPlace);
        EXPECT_FALSE(board.anyChannelOpen());
    }
}

// The detail of every fatal error names the file it is about, by DOS name and
// host path: each kind of host call made to fail at each of its calls in turn.
// clang-format off
TEST(NightlyRun, EveryFatalDetailNamesItsFileOnBothSides) {
    // Every kind of host call gets its own series of runs in the loops below.
    const FsOp ops[] = {FsOp::Open,   FsOp::Read,    FsOp::Write,   FsOp::Length, FsOp::Truncate,
                        FsOp::Sync,   FsOp::Close,   FsOp::Stat,    FsOp::List,   FsOp::Remove,
                        FsOp::Rename, FsOp::Replace, FsOp::Link,    FsOp::SyncDirectory};
    // clang-format on
    int fatal = 0;
    for (FsOp op : ops) {
        // Skip is the number of calls that succeed before the one that fails: 0 fails the first, 1
        // the second, and so on. The series normally ends at the break below; 400 is only a cap
        // against an endless loop.
        for (int skip = 0; skip < 400; ++skip) {
            // Built anew each time, because a failed run may leave the board partly changed.
            Board board({1, 2, 3});
            // The blank date marks the second question as deleted. That gives the compaction real
            // work, so its calls for moving and replacing files are among those made to fail.
            board.putQuestions({TestBoard::question("Question 1", "010124", 2, 1),
                                TestBoard::question("Gone", "      ", 2, 1),
                                TestBoard::question("Question 3", "010124", 2, 1)});
            // An empty path part matches every file, and the fault strikes once.
            board.fs.injectFault({op, "", EIO, skip, 1});
            const RunOutcome outcome = board.run("1");
            // A completed run with a warning did meet the fault and got past it, so later calls
            // are still to be tried. Only a completed run without one ends the series.
            const bool warned = std::any_of(board.recorder.events.begin(), board.recorder.events.end(),
                                            [](const std::string& e) { return e.starts_with("warning "); });
            // A clean run: the fault lay beyond the last call of its kind.
            if (outcome.status == RunStatus::Completed && !warned) break;
            if (outcome.status != RunStatus::Fatal) continue;
            ++fatal;
            const RunError& error = *outcome.error;
            // A name that starts with # is a bare channel number, which tells the sysop nothing
            // about the file.
            EXPECT_FALSE(error.dosName().empty() || error.dosName().starts_with("#")) << outcome.message;
            EXPECT_FALSE(error.hostPath().empty()) << outcome.message;
            EXPECT_NE(outcome.message.find(error.hostPath()), std::string::npos) << outcome.message;
        }
    }
    // Guards against loops that check nothing: if the faults stopped striking, the checks above
    // would pass without ever being reached.
    EXPECT_GT(fatal, 30);
}

// Past the end of a missing answer menu: which file, where, and why it is not open.
TEST(NightlyRun, AMissingAnswerMenuIsNamedNotJustItsChannel) {
    Board board({1, 2});
    // Question 1 keeps its menu, so the run gets as far as the second question before it fails.
    ASSERT_EQ(board.fs.remove("/board/MENUS/KWZV2.MNU"), 0);
    const RunOutcome outcome = board.run("1");
    ASSERT_EQ(outcome.status, RunStatus::Fatal);
    EXPECT_EQ(outcome.error->code(), 52);
    EXPECT_EQ(outcome.error->dosName(), "C:\\BOARD\\MENUS\\KWZV2.MNU");
    EXPECT_EQ(outcome.error->hostPath(), "/board/MENUS/KWZV2.MNU");
    // Error 52 alone speaks of the channel. The message has to carry the reason of the earlier
    // failed open along with it.
    EXPECT_NE(
        outcome.message.find("channel #32 is not open: the answer menu KWZV2.MNU could not be opened: no such file"),
        std::string::npos)
        << outcome.message;
}

// A file mounted over a stale vote-count file cannot be deleted (EBUSY, let
// pass as the old deletion lets every refusal pass): the tally must not
// then write a question's counts into the file mounted there.
TEST(NightlyRun, AFileMountedOverADoorFilesNameIsRefusedBeforeAnythingIsWrittenToIt) {
    Board board({1, 2, 3});
    board.put("DATA/KWZR2.RND", "someone else's file");
    // Puts the file on a different device from its directory, which is how a mounted file shows
    // itself to the run.
    board.fs.setDevice("/board/DATA/KWZR2.RND", 2);
    board.fs.injectFault({FsOp::Remove, "KWZR2.RND", EBUSY, 0, -1});
    const RunOutcome outcome = board.run("1");
    ASSERT_EQ(outcome.status, RunStatus::Fatal);
    EXPECT_EQ(outcome.error->code(), 75);
    // The refusal comes at the open, before any write, which is why the contents checked below are
    // unchanged.
    EXPECT_EQ(outcome.error->operation(), "open");
    EXPECT_EQ(outcome.error->hostPath(), "/board/DATA/KWZR2.RND");
    EXPECT_NE(outcome.error->hostText().find("another device than its directory"), std::string::npos)
        << outcome.error->hostText();
    EXPECT_EQ(board.get("DATA/KWZR2.RND"), "someone else's file");
    EXPECT_FALSE(outcome.lockKept);
    EXPECT_FALSE(board.has("DATA/FILELOCK.KWZ"));
}

// Bytes of the door's files that are no record are said, not silently lost.
TEST(NightlyRun, WarnsOfAQuestionFileEndingInPartOfARecordAndAnOddAnswersFile) {
    Board board({1, 2});
    // Two records of 173 bytes are 346, and 54 more make the 400 bytes of the warning.
    board.put("DATA/KWZVOTE.QTN", board.get("DATA/KWZVOTE.QTN") + std::string(54, ' '));
    // The length is given because the text holds a zero byte; without it the string would end
    // after one byte. Three bytes are one vote of two bytes and one left over.
    board.put("DATA/KWZVANSR.1", std::string("\x01\x00\x02", 3));
    const RunOutcome outcome = board.run("1");
    EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
    EXPECT_TRUE(
        board.recorder.has("warning DATA\\KWZVOTE.QTN is 400 bytes, not a whole number of 173-byte "
                           "records: its last 54 bytes belong to no question, and a compaction that "
                           "rewrites the file drops them"));
    EXPECT_TRUE(
        board.recorder.has("warning DATA\\KWZVANSR.1 is 3 bytes, an odd length: its last byte is no vote "
                           "and is not counted"));
    const auto warnings = std::count_if(board.recorder.events.begin(), board.recorder.events.end(),
                                        [](const std::string& e) { return e.starts_with("warning "); });
    EXPECT_EQ(warnings, 2) << "one warning each, nothing for the whole answers file of question 2";
}

TEST(NightlyRun, NodeNumberOutOfRangeStopsBeforeAnythingIsTouched) {
    Board board({1});
    const auto before = board.fs.files();
    // One below -32768, the lowest number a signed 16-bit node number can hold.
    const RunOutcome outcome = board.run("-32769");
    EXPECT_EQ(exitStatus(outcome), 1);
    // Compares every path and its bytes, so even a lock or a temporary file left behind would
    // show.
    EXPECT_EQ(board.fs.files(), before);
}

TEST(NightlyRun, AnotherNodesLockBeyondTheTimeoutEndsWithStatusThreeAndChangesNothing) {
    Board board({1, 2});
    board.put("DATA/FILELOCK.KWZ", "3\r\n");
    // A stale file the run would delete as soon as it had the lock; still being there, it shows
    // that nothing was deleted during the wait.
    board.put("DATA/KWZR1.RND", "old");
    const auto before = board.fs.files();

    const RunOutcome outcome = board.run("1", LockOptions{std::chrono::seconds(20)});

    EXPECT_EQ(outcome.status, RunStatus::LockTimeout);
    // Status 3 means the timeout and sets it apart from the 1 of a fatal error. That the holder is
    // also node 3 is chance.
    EXPECT_EQ(exitStatus(outcome), 3);
    EXPECT_EQ(outcome.lockHolder, 3);
    EXPECT_NE(outcome.message.find("node 3"), std::string::npos) << outcome.message;
    EXPECT_EQ(board.fs.files(), before);
    EXPECT_TRUE(board.recorder.tallied.empty());
    EXPECT_FALSE(board.anyChannelOpen());
}

// A stop while another node holds the lock: the run never held it, so it
// must not tell the sysop it released it.
TEST(NightlyRun, AStopInTheWaitForAnotherNodesLockSaysTheRunNeverHeldIt) {
    const struct {
        bool anotherNodeHolds;
        const char* says;
    } cases[] = {
        {true, "Stopped by SIGTERM before the run took the node lock; the next run does the whole night"},
        {false, "Stopped by SIGTERM: the node lock was released; the next run does the whole night"},
    };
    for (const auto& c : cases) {
        Board board({1});
        if (c.anotherNodeHolds) board.put("DATA/FILELOCK.KWZ", "3\r\n");
        // Set back to zero for each case, as the count decides at which safe point the stop
        // arrives.
        int checks = 0;
        NightlyRunOptions options;
        options.commandTail = "1";
        // The third safe point: in the lock's wait, or after the old vote counts.
        options.stopRequested = [&] { return ++checks == 3 ? 15 : 0; };
        // Called directly because Board::run has no parameter for stopRequested.
        const RunOutcome outcome = runNightly(board.context, board.clock, options);
        ASSERT_EQ(outcome.status, RunStatus::Stopped) << outcome.message;
        EXPECT_EQ(outcome.message, c.says);
        EXPECT_EQ(board.has("DATA/FILELOCK.KWZ"), c.anotherNodeHolds) << "node 3's lock stays, ours is gone";
    }
}

TEST(NightlyRun, HalfDoneCompactionKeepsTheLockAndTheNextRunFinishes) {
    Board board({1, 2, 3});
    board.putQuestions({TestBoard::question("Question 1", "010124", 2, 1), TestBoard::question("Gone", "      ", 2, 1),
                        TestBoard::question("Question 3", "010124", 2, 1)});
    // With the second question gone, KWZVANSR.3 must become KWZVANSR.2. All three ways of moving a
    // file are blocked, so the compaction stops there whichever it uses.
    for (FsOp op : {FsOp::Rename, FsOp::Link, FsOp::Replace}) {
        board.fs.injectFault({op, "KWZVANSR.3", EIO, 0, -1});
    }

    const RunOutcome stopped = board.run("4");

    ASSERT_EQ(stopped.status, RunStatus::Fatal) << stopped.message;
    EXPECT_TRUE(stopped.lockKept);
    EXPECT_EQ(board.get("DATA/FILELOCK.KWZ"), "4\r\n");
    EXPECT_NE(stopped.message.find("The door stays locked on every node until this is fixed"), std::string::npos)
        << stopped.message;

    board.fs.clearFaults();
    board.recorder.tallied.clear();
    // The same node number as before: the kept lock holds 4, so this run takes it over as its own,
    // where another node would wait.
    const RunOutcome finished = board.run("4");

    EXPECT_EQ(finished.status, RunStatus::Completed) << finished.message;
    // Question 3 has moved up to number 2, and its answers file with it.
    EXPECT_EQ(board.recorder.tallied, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(board.get("DATA/KWZVANSR.2"), TestBoard::voteBytes({1, 2, 0, 1}));
    EXPECT_FALSE(board.has("DATA/KWZVANSR.3"));
    EXPECT_FALSE(board.has("DATA/FILELOCK.KWZ"));
}

TEST(NightlyRun, ASimulatedCrashPassesThroughUntouched) {
    Board board({1});
    // Zero changes are allowed, so the first one throws. SimulatedCrash stands for the process
    // dying, so the run must let it through and not turn it into a fatal outcome with its cleaning
    // up.
    board.fs.stopAfterMutations(0);
    EXPECT_THROW(board.run("1"), SimulatedCrash);
}

}  // namespace
}  // namespace kwz
