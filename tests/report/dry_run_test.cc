/*
 * Runs the nightly maintenance as a dry run on a board held in memory and checks the printed
 * report, the outcome and the board's files. The run works on overlayStack, which keeps its writes
 * in memory, so the fs beneath it must be the same after the run as before. Each test that runs
 * the board takes a copy of its files first and compares it at the end. The last test checks the
 * rounding of percentages alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "night/nightly_run.h"
#include "questions/board_stack.h"
#include "report/dry_run_report.h"
#include "support/test_board.h"
#include "testing/fake_clock.h"

namespace kwz {
namespace {

using test::pathsField;

using test::TestBoard;

// A board in memory seen through the overlay, as --dry-run sees the disk.
struct DryRunBoard : TestBoard {
    DryRunBoard() {
        put("syspaths.cfg",
            pathsField("") + pathsField("") + pathsField("DATA") + pathsField("") + pathsField("MENUS"));
        putUsers({"ALICE", "BOB", "CAROL", "DAVE"});
        // Question 2 has six blanks for its date, which marks it deleted: the compaction removes
        // it and question 3 moves down to 2.
        putQuestions({question("Best colour?", "010124", 2, 1), question("Gone", "      ", 2, 2),
                      question("Best pet?", "020124", 2, 3)});
        for (int n : {1, 2, 3}) {
            putAnswers(n, {1, 2, 0, 1});
            putMenu(n, {"Yes", "No"});
        }
        put("DATA/kwzr9.rnd", "stale");  // as a Linux tool spelled it
        put("DATA/FILELOCK.KWZ", "3\r\n");
    }

    // The run is node 1, so the lock of node 3 put above belongs to another node.
    RunOutcome dryRun() { return runNightly(context, clock, NightlyRunOptions{"1", {}, true}); }

    // Members are built in this order: report needs out, overlayStack needs report, and context is
    // bound to a part of overlayStack. Moving one above what it uses would use it before it
    // exists.
    std::ostringstream out;
    DryRunReport report{out};
    test::FakeClock clock;
    BoardStack overlayStack{fs, "/board", report, BoardWrites::InMemory};
    RunContext& context = overlayStack.context;
};

// The added newline pins the end of the line, so a longer line does not pass; text before it is
// not checked.
void expectLine(const std::string& out, const std::string& line) {
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << "missing \"" << line << "\" in\n" << out;
}

TEST(DryRun, SaysWhatTheRunWouldDoAndLeavesTheBoardAsItWas) {
    DryRunBoard board;
    const auto before = board.fs.files();

    const RunOutcome outcome = board.dryRun();

    EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
    EXPECT_EQ(board.fs.files(), before);
    EXPECT_TRUE(board.clock.pauses.empty()) << "the lock is looked at once, not waited for";
    const std::string out = board.out.str();
    expectLine(out, "warning: DATA\\FILELOCK.KWZ is held by node 3: the run would wait until that node frees it");
    // Each file by its DOS form and by its name on the host.
    expectLine(out, "delete C:\\BOARD\\DATA\\KWZR9.RND (/board/DATA/kwzr9.rnd)");
    expectLine(out, "remove question 2 (marked deleted)");
    expectLine(out, "keep question 3 as question 2");
    expectLine(out, "question 1: Best colour?");
    expectLine(out, "question 2: Best pet?");
    expectLine(out,
               "rename C:\\BOARD\\DATA\\KWZVANSR.3 -> C:\\BOARD\\DATA\\KWZVANSR.2 (/board/DATA/KWZVANSR.3 -> "
               "/board/DATA/KWZVANSR.2)");
    // Votes 1, 2, 0, 1 give answer 1 two votes. The text stops at the bracket, leaving the
    // percentage unchecked here.
    EXPECT_NE(out.find("  1. Yes: 2 ("), std::string::npos) << out;
    EXPECT_EQ(out.find("question 3:"), std::string::npos) << "only two questions are left to tally";
}

TEST(DryRun, TheLockIsLookedAtOnceAndReported) {
    struct LockCase {
        const char* name;
        // nullopt means no lock file at all, which is a different case from a file of no bytes.
        std::optional<std::string> lockBytes;
        std::string warning;  // empty: none
    };
    const LockCase cases[] = {
        {"no lock", std::nullopt, ""},
        {"empty lock is free", "", ""},
        {"this node's lock", " 1\r\n", "this node's number 1: the run would remove it"},
        {"another node's lock", "12\r\n", "held by node 12: the run would wait"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DryRunBoard board;
        // The constructor left node 3's lock here; without this the "no lock" case would still
        // find one.
        ASSERT_EQ(board.fs.remove("/board/DATA/FILELOCK.KWZ"), 0);
        if (c.lockBytes) board.put("DATA/FILELOCK.KWZ", *c.lockBytes);
        const auto before = board.fs.files();

        EXPECT_EQ(board.dryRun().status, RunStatus::Completed);

        const std::string out = board.out.str();
        if (c.warning.empty()) {
            EXPECT_EQ(out.find("warning:"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        }
        EXPECT_TRUE(board.clock.pauses.empty());
        EXPECT_EQ(board.fs.files(), before);
    }
}

TEST(DryRun, FatalErrorIsReportedAsTheRealRunWouldMeetIt) {
    DryRunBoard board;
    // The 0 lets no open through first: the first open of USERFILE.DAT is already refused.
    board.fs.injectFault({FsOp::Open, "USERFILE.DAT", EACCES, 0, -1});
    const auto before = board.fs.files();

    const RunOutcome outcome = board.dryRun();

    EXPECT_EQ(exitStatus(outcome), 1);
    // The 24 characters end just before the error number, so the number itself is not checked.
    EXPECT_EQ(board.overlayStack.console.row(15).substr(0, 24), "Unexpected Error Number ");
    EXPECT_FALSE(outcome.lockKept);
    board.fs.clearFaults();
    EXPECT_EQ(board.fs.files(), before);
}

TEST(DryRunReport, PercentagesAreRoundedAsTheResultsDisplayRoundsThem) {
    // 6.25 is exact in binary and its tie goes up to 6.3, while 2.55f is stored a little below
    // 2.55 and so gives 2.5.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0.0%"}, {6.25f, "6.3%"}, {2.55f, "2.5%"}, {33.333332f, "33.3%"}, {99.96f, "100.0%"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(percentText(value), text) << value;
}

}  // namespace
}  // namespace kwz
