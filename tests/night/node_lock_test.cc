#include "night/node_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/error_codes.h"
#include "format/run_error.h"
#include "questions/board_stack.h"
#include "questions/compaction_journal_file.h"
#include "questions/compaction_plan.h"
#include "questions/store_channels.h"
#include "support/test_board.h"
#include "testing/fake_clock.h"
#include "testing/forwarding_file_system.h"

namespace kwz {
namespace {

using namespace std::chrono_literals;

const std::string kLock = "DATA/FILELOCK.KWZ";
const std::string kWaitingMessage = "System Resource in use by another user. One moment please!";

class WarningLog : public RunObserver {
public:
    void onWarning(std::string_view /*code*/, std::string_view text) override { warnings.emplace_back(text); }
    std::vector<std::string> warnings;
};

// One run of this node on a board's file system.
struct LockRun {
    LockRun(FileSystem& fs, std::int16_t node, LockOptions options = {})
        : stack(fs, "/board", log), lock(ctx, clock, options) {
        ctx.dataDir = "DATA\\";
        ctx.nodeNumber = node;
    }
    WarningLog log;
    BoardStack stack;
    DosFiles& files = stack.files;
    Console& console = stack.console;
    RunContext& ctx = stack.context;
    test::FakeClock clock;
    NodeLock lock;
};

std::array<std::string, Console::kRows> screenWith(const std::map<int, std::string>& texts) {
    std::array<std::string, Console::kRows> rows;
    rows.fill(std::string(Console::kColumns, ' '));
    // The keys are screen rows counted from 1. replace overwrites the first characters of a blank
    // row and so keeps its width, as long as the text fits in it.
    for (const auto& [row, text] : texts) rows[row - 1].replace(0, text.size(), text);
    return rows;
}

std::map<std::string, std::string> dataFiles(const test::TestBoard& board) {
    std::map<std::string, std::string> data;
    for (const auto& [path, bytes] : board.fs.files()) {
        // "/board/DATA/" has 12 characters, and cutting them off leaves the bare file name.
        // Looking at the whole directory also catches a candidate file left beside the lock.
        if (path.rfind("/board/DATA/", 0) == 0) data[path.substr(12)] = bytes;
    }
    return data;
}

// Gives 0 if the action returns normally. An exception other than RunError passes through to the
// caller.
int errorCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RunError& error) {
        return error.code();
    }
    return 0;
}

// ---- the generator ----

TEST(LockRandomTest, EveryRunDrawsTheSamePauses) {
    // The generator starts from a fixed value, so these twelve draws are the source of the pause
    // lists further down. The 7th and the 11th are 0, and a pass that draws 0 records no pause.
    LockRandom random;
    std::vector<int> pauses;
    for (int i = 0; i < 12; ++i) pauses.push_back(pauseSeconds(random.nextRandom()));
    EXPECT_EQ(pauses, (std::vector<int>{3, 2, 2, 1, 1, 3, 0, 3, 3, 3, 0, 2}));

    // (327680 * 16598013 + 12820163) mod 2^24 = 11837123, scaled to [0, 1).
    EXPECT_EQ(LockRandom().nextRandom(), 11837123.0f / 16777216.0f);
}

TEST(LockRandomTest, PauseRoundsHalvesToEven) {
    // The pause is the draw times 4, rounded: 0.125 gives 0.5 and goes to 0, 0.375 gives 1.5 and
    // goes to 2, 0.625 gives 2.5 and also goes to 2. Pauses thus range from 0 to 4 seconds, the 4
    // coming from draws of 0.875 and above.
    const std::vector<std::pair<float, int>> cases = {
        {0.0f, 0}, {0.125f, 0}, {0.1251f, 1}, {0.375f, 2}, {0.625f, 2}, {0.875f, 4}, {0.99999994f, 4},
    };
    for (const auto& [r, seconds] : cases) EXPECT_EQ(pauseSeconds(r), seconds) << r;
}

TEST(LockNamesTest, DoorFormatAndOneCandidatePerNode) {
    test::TestBoard board;
    LockRun run(board.fs, 2);
    EXPECT_EQ(lockFileName(run.ctx), "DATA\\FILELOCK.KWZ");
    EXPECT_EQ(lockCandidateName(run.ctx), "DATA\\KWZL0002.TMP");
    // The name holds the node as four hexadecimal digits of its 16-bit value, so -1 becomes FFFF
    // and a negative number still fits the eight characters of a DOS name.
    run.ctx.nodeNumber = -1;
    EXPECT_EQ(lockCandidateName(run.ctx), "DATA\\KWZLFFFF.TMP");
    EXPECT_EQ(lockText(2), "2\r\n");
    EXPECT_EQ(lockText(-32768), "-32768\r\n");
}

// ---- the wait ----

TEST(WaitForLockTest, FreeLockEndsTheWaitAtOnce) {
    // Free means no file at all or a file of zero length. An empty lock does not hold up this
    // wait; whether it may be replaced is settled in takeLock.
    const std::vector<std::optional<std::string>> locks = {std::nullopt, ""};
    for (const auto& contents : locks) {
        test::TestBoard board;
        if (contents) board.put(kLock, *contents);
        LockRun run(board.fs, 2);
        run.lock.waitForLock();
        EXPECT_TRUE(run.clock.pauses.empty());
        EXPECT_EQ(run.console.rows(), screenWith({}));
        EXPECT_EQ(board.has(kLock), contents.has_value()) << "an empty lock stays where it is";
    }
}

// Only while no other kwzmaint run holds the board: then it is a leftover.
TEST(WaitForLockTest, OwnNodesLockIsTakenOverOnTheFirstPass) {
    struct Case {
        std::string contents;
        std::int16_t node;
    };
    // Blanks before the number and a missing line end are accepted. The takeover writes the file
    // in the usual form, so both end as a 2 with a line end, and ABC ends as a 0.
    const std::vector<Case> cases = {
        {"2\r\n", 2}, {" 2\r\n", 2}, {"2", 2}, {"ABC\r\n", 0},  // no number reads as node 0
    };
    for (const auto& c : cases) {
        test::TestBoard board;
        board.put(kLock, c.contents);
        LockRun run(board.fs, c.node);
        run.lock.waitForLock();
        EXPECT_EQ(board.get(kLock), lockText(c.node)) << c.contents;
        EXPECT_TRUE(run.clock.pauses.empty()) << c.contents;
        EXPECT_EQ(run.console.rows(), screenWith({})) << c.contents;
        EXPECT_EQ(run.lock.lockHolder(), c.node);
        EXPECT_TRUE(run.lock.held());
        EXPECT_EQ(dataFiles(board).size(), 1u) << "no candidate left beside it";
    }
}

// A door polling while the run takes over its old lock must never find the
// name free: the lock is written anew in place, not removed and made again.
TEST(WaitForLockTest, OwnLeftoverLockIsNeverAbsentWhileTakenOver) {
    test::TestBoard board;
    board.put(kLock, "2\r\n");
    test::ForwardingFileSystem fs(board.fs);
    int changes = 0;
    // Called before a change reaches the file system, so it sees the moments between two steps,
    // when a polling door could look.
    fs.beforeChange = [&](std::string_view call, const std::string&) {
        ++changes;
        EXPECT_TRUE(board.has(kLock)) << "before change " << changes << " (" << call << ")";
    };
    LockRun run(fs, 2);
    run.lock.waitForLock();
    run.lock.closeAllAndWaitForLock();
    run.lock.takeLock();
    EXPECT_TRUE(board.has(kLock));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}}));
    EXPECT_TRUE(run.lock.held());
}

TEST(WaitForLockTest, OtherNodesLockIsWaitedForWithMessagesEveryThirdPass) {
    // Without a limit, and with one the wait stays within: the same wait.
    const std::vector<LockOptions> options = {{}, {60s}};
    for (const auto& option : options) {
        test::TestBoard board;
        board.put(kLock, "5\r\n");
        LockRun run(board.fs, 2, option);
        run.console.setCursor(10, 26);  // after the banner and spinner
        run.clock.duringPause = [&] {
            // The pauses add up to 3, 5, 7, 8, 9 and 12 seconds, so the removal happens in the
            // sixth.
            if (run.clock.elapsed() >= 10s) (void)board.fs.remove("/board/" + kLock);  // there the first time only
        };

        run.lock.waitForLock();

        // Pass 7 finds the lock gone and draws 0: no pause.
        EXPECT_EQ(run.clock.pauses, (std::vector<int>{3, 2, 2, 1, 1, 3}));
        EXPECT_EQ(run.console.rows(), screenWith({{11, kWaitingMessage}, {14, kWaitingMessage}}));
        // The message at row 14 leaves the cursor three rows further down, where the next one
        // would start.
        EXPECT_EQ(run.console.cursorRow(), 17);
        EXPECT_EQ(run.lock.lockHolder(), 5);
        EXPECT_EQ(run.lock.waited(), 12s);
        EXPECT_FALSE(board.has(kLock));
    }
}

TEST(WaitForLockTest, MessagesScrollAtTheBottomOfTheScreen) {
    test::TestBoard board;
    board.put(kLock, "5\r\n");
    LockRun run(board.fs, 2);
    run.console.setCursor(10, 26);
    run.clock.duringPause = [&] {
        // Draws 7 and 11 are 0 and record no pause, so the twelfth recorded pause belongs to pass
        // 14. Pass 15 finds the lock gone but still prints its message and pauses 1 second before
        // the wait ends.
        if (run.clock.pauses.size() == 12) {  // during pass 14
            EXPECT_EQ(board.fs.remove("/board/" + kLock), 0);
        }
    };

    run.lock.waitForLock();

    // Fifteen passes: messages at rows 11, 14, 17, 20 and 23; the last one
    // and its line end move the screen up two rows.
    EXPECT_EQ(run.clock.pauses, (std::vector<int>{3, 2, 2, 1, 1, 3, 3, 3, 3, 2, 3, 3, 1}));
    EXPECT_EQ(run.console.rows(), screenWith({{9, kWaitingMessage},
                                              {12, kWaitingMessage},
                                              {15, kWaitingMessage},
                                              {18, kWaitingMessage},
                                              {21, kWaitingMessage}}));
}

TEST(WaitForLockTest, LockWithoutNumberOfAnotherNodeIsWaitedFor) {
    test::TestBoard board;
    board.put(kLock, "ABC\r\n");
    LockRun run(board.fs, 3);
    // A lock without a number counts as that of node 0, so node 3 waits for it. The pass after the
    // removal still makes its pause, hence 3 and 2.
    run.clock.duringPause = [&] { (void)board.fs.remove("/board/" + kLock); };  // once there, then gone

    run.lock.waitForLock();

    EXPECT_EQ(run.lock.lockHolder(), 0);
    EXPECT_EQ(run.clock.pauses, (std::vector<int>{3, 2}));
}

TEST(WaitForLockTest, KeyPressCutsAPauseShortButNotTheWait) {
    test::TestBoard board;
    board.put(kLock, "5\r\n");
    LockRun run(board.fs, 2);
    run.console.setCursor(10, 26);
    // Each pause ends after half a second, yet the clock lists the seconds asked for. Four passes
    // thus take 2 seconds, and the third prints the one message.
    run.clock.keyPressAfter = 500ms;
    run.clock.duringPause = [&] {
        if (run.clock.pauses.size() == 3) {
            EXPECT_EQ(board.fs.remove("/board/" + kLock), 0);
        }
    };

    run.lock.waitForLock();

    EXPECT_EQ(run.clock.pauses, (std::vector<int>{3, 2, 2, 1}));
    EXPECT_EQ(run.lock.waited(), 2s);
    EXPECT_EQ(run.console.rows(), screenWith({{11, kWaitingMessage}}));
}

TEST(WaitForLockTest, DrawsContinueAcrossWaits) {
    test::TestBoard board;
    board.put(kLock, "5\r\n");
    LockRun run(board.fs, 2);
    run.clock.duringPause = [&] { (void)board.fs.remove("/board/" + kLock); };  // once there, then gone
    run.lock.waitForLock();
    // The second wait goes on with the draws 2 and 1 where the first stopped after 3 and 2. A
    // generator started afresh would give 3 and 2 again.
    board.put(kLock, "5\r\n");
    run.lock.closeAllAndWaitForLock();
    EXPECT_EQ(run.clock.pauses, (std::vector<int>{3, 2, 2, 1}));
}

TEST(WaitForLockTest, UnreadableLockEndsTheRun) {
    struct Case {
        std::string contents;
        int code;
    };
    // 32768 and -32769 lie just outside 16 bits. In the last case \032 is octal for byte 26, the
    // DOS end-of-file mark; an octal escape ends after three digits, so the 5 is a character of
    // its own, behind the end of the data.
    const std::vector<Case> cases = {
        {"32768\r\n", code::kOverflow},
        {"-32769\r\n", code::kOverflow},
        {"   ", code::kInputPastEnd},        // nothing but the skipped spaces
        {"\0325\r\n", code::kInputPastEnd},  // the data ends at its first byte
    };
    for (const auto& c : cases) {
        test::TestBoard board;
        board.put(kLock, c.contents);
        LockRun run(board.fs, 2);
        EXPECT_EQ(errorCodeOf([&] { run.lock.waitForLock(); }), c.code) << c.contents;
        EXPECT_EQ(board.get(kLock), c.contents);
        EXPECT_TRUE(run.clock.pauses.empty());
    }
}

TEST(WaitForLockTest, LockEmptiedOrRemovedBetweenProbeAndReadIsFree) {
    {
        test::TestBoard board;
        board.put(kLock, "5\r\n");
        LockRun run(board.fs, 2);
        // The file is emptied in the first pause. Pass two finds it free but still makes its own
        // pause of 2 seconds.
        run.clock.duringPause = [&] { board.put(kLock, ""); };  // the holder starts writing it anew
        run.lock.waitForLock();
        EXPECT_EQ(run.clock.pauses, (std::vector<int>{3, 2}));
        EXPECT_EQ(board.get(kLock), "");
    }
    {
        test::TestBoard board;
        board.put(kLock, "5\r\n");
        LockRun run(board.fs, 2);
        // Two probes find it; the holder removes it just before it is read.
        board.fs.injectFault({FsOp::Open, "FILELOCK", ENOENT, 2, 1});
        // The failed open counts as a lock just removed, not as an error, and the wait ends with
        // that same pass, after its pause of 3 seconds.
        run.lock.waitForLock();
        EXPECT_EQ(run.clock.pauses, (std::vector<int>{3}));
    }
}

TEST(WaitForLockTest, TimeoutGivesUpWithNothingChanged) {
    test::TestBoard board;
    board.put(kLock, "5\r\n");
    board.put("DATA/KWZVOTE.QTN", "question");
    LockRun run(board.fs, 2, LockOptions{10s});
    // Written by node 5 two hours before the run began: what tells a stale lock.
    board.fs.setModified("/board/" + kLock, run.clock.wallNow() - 2h - 4min - 50s);
    const auto before = board.fs.files();
    std::optional<LockTimeout> timeout;
    try {
        run.lock.waitForLock();
    } catch (const LockTimeout& error) {
        timeout = error;
    }
    ASSERT_TRUE(timeout.has_value());
    EXPECT_EQ(timeout->holder(), 5);
    // Where the lock is on the host, who holds it, and what to do when that node is down.
    EXPECT_EQ(
        std::string(timeout->what()),
        "/board/DATA/FILELOCK.KWZ is held by node 5, last changed 2 hours 5 minutes ago: gave up waiting after 10 "
        "seconds (--lock-timeout). If node 5 is down and no node is running the door, delete /board/DATA/FILELOCK.KWZ "
        "and run "
        "kwzmaint again");
    // The last pause is cut to the time left.
    EXPECT_EQ(run.clock.pauses, (std::vector<int>{3, 2, 2, 1, 1, 1}));
    EXPECT_EQ(run.clock.elapsed(), 10s);
    EXPECT_EQ(board.fs.files(), before);
    EXPECT_FALSE(run.lock.held());
}

TEST(WaitForLockTest, DurationsAreSpokenInTheirTwoLargestUnits) {
    const struct {
        std::chrono::seconds duration;
        const char* spoken;
    } cases[] = {
        {0s, "0 seconds"},
        {1s, "1 second"},
        {59s, "59 seconds"},
        {60s, "1 minute"},
        {125s, "2 minutes 5 seconds"},
        {3600s + 60s, "1 hour 1 minute"},
        {2h + 50s, "2 hours"},
        {26h, "1 day 2 hours"},
        {-5s, "0 seconds"},
    };
    for (const auto& c : cases) EXPECT_EQ(spokenDuration(c.duration), c.spoken) << c.duration.count();
}

TEST(WaitForLockTest, TimeoutCountsTheTimeAKeyPressShortened) {
    test::TestBoard board;
    board.put(kLock, "5\r\n");
    LockRun run(board.fs, 2, LockOptions{2s});
    // Time that really passed counts against the limit: eight pauses of a quarter second make the
    // 2 seconds. Counting the seconds drawn would give up after the first pause, whose draw is 3.
    run.clock.keyPressAfter = 250ms;
    EXPECT_THROW(run.lock.waitForLock(), LockTimeout);
    EXPECT_EQ(run.clock.elapsed(), 2s);
}

TEST(WaitForLockTest, TimeoutCountsEveryWaitOfTheRun) {
    test::TestBoard board;
    board.put(kLock, "5\r\n");
    LockRun run(board.fs, 2, LockOptions{8s});
    run.clock.duringPause = [&] {
        if (run.clock.pauses.size() == 2) {
            EXPECT_EQ(board.fs.remove("/board/" + kLock), 0);
        }
    };
    run.lock.waitForLock();  // 3 + 2 + 2 seconds
    board.put(kLock, "5\r\n");
    run.clock.duringPause = nullptr;
    // The first wait used 7 of the 8 seconds, so the second may last 1 more. The limit belongs to
    // the NodeLock, not to a single call.
    EXPECT_THROW(run.lock.closeAllAndWaitForLock(), LockTimeout);
    EXPECT_EQ(run.clock.elapsed(), 8s);
}

TEST(WaitForLockTest, CloseAllClosesTheQuestionChannelsFirst) {
    test::TestBoard board;
    board.put(kLock, "2\r\n");
    LockRun run(board.fs, 2);
    const std::vector<std::pair<Channel, std::string>> open = {
        // clang-format off
        {kQuestionChannel, "DATA\\KWZVOTE.QTN"}, {kUserVoteChannel, "DATA\\KWZVUSER.DAT"},
        {kAnswersChannel, "DATA\\KWZVANSR.1"},   {kResultsScreenChannel, "MENUS\\KWZR1.MNU"},
        {kAnswerMenuChannel, "MENUS\\KWZV1.MNU"},
    };
    // clang-format on
    for (const auto& [channel, name] : open) run.files.openRecord(name, channel, 2, Access::Default);

    // The lock is this node's own, so the call does not have to wait and the test is about the
    // closing. Channels left open would keep the question files in use during a wait, while
    // another node works on them.
    run.lock.closeAllAndWaitForLock();

    for (const auto& [channel, name] : open) EXPECT_FALSE(run.files.isOpen(channel)) << name;
    EXPECT_EQ(board.get(kLock), "2\r\n");
    EXPECT_TRUE(run.lock.held());
}

// ---- one run per board ----

// A cron job and a sysop start the same node's run: the second must neither
// remove nor adopt the first one's lock, only wait until that run has ended.
TEST(BoardLockTest, ASecondRunOfTheSameNodeWaitsUntilTheFirstHasEnded) {
    test::TestBoard board;
    // On the heap so that the first run can be destroyed, and its hold on the directory with it,
    // in the middle of the second one's wait.
    auto first = std::make_unique<LockRun>(board.fs, 2);
    first->lock.waitForLock();
    first->lock.takeLock();
    EXPECT_TRUE(board.fs.directoryLocked("/board/DATA"));

    LockRun second(board.fs, 2);
    second.clock.duringPause = [&] {
        EXPECT_EQ(board.get(kLock), "2\r\n") << "the first run's lock is left alone";
        EXPECT_TRUE(first->lock.held());
        // The lock file goes first and the hold on the directory after it, so by the time the
        // second run gets the board there is no lock file left to be taken for a leftover.
        if (second.clock.pauses.size() == 3) {
            first->lock.releaseLock();
            first.reset();  // the first run ends
        }
    };
    second.lock.waitForLock();
    second.lock.takeLock();

    // Waiting for another run polls once a second and takes no draw from the generator, whose
    // first pauses would be 3, 2 and 2. The warning comes once, not at each poll.
    EXPECT_EQ(second.clock.pauses, (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(second.lock.held());
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}}));
    ASSERT_EQ(second.log.warnings.size(), 1u);
    EXPECT_NE(second.log.warnings[0].find("another kwzmaint run is working on this board"), std::string::npos);
}

// The host gives the board lock back when a run dies: its FILELOCK.KWZ is
// then a leftover like any other, taken over at once.
TEST(BoardLockTest, TheLockOfARunThatDiedIsALeftover) {
    test::TestBoard board;
    {
        LockRun killed(board.fs, 2);
        killed.lock.waitForLock();
        killed.lock.takeLock();
        // This comes before killed goes out of scope, so the hold on the directory is lost as when
        // a process dies and not by the run's own clean-up. The lock file stays.
        board.fs.restart();  // killed: its handles (the board lock among them) are gone
    }
    LockRun next(board.fs, 2);
    next.lock.waitForLock();
    EXPECT_TRUE(next.lock.held());
    EXPECT_TRUE(next.clock.pauses.empty());
    EXPECT_TRUE(next.log.warnings.empty());
}

TEST(BoardLockTest, TimeoutGivesUpOnAnotherRunWithNothingChanged) {
    test::TestBoard board;
    LockRun first(board.fs, 3);
    first.lock.takeLock();
    LockRun second(board.fs, 2, LockOptions{5s});
    try {
        second.lock.waitForLock();
        ADD_FAILURE() << "no timeout";
    } catch (const LockTimeout& timeout) {
        EXPECT_EQ(timeout.holder(), 3);
        EXPECT_NE(std::string(timeout.what()).find("another kwzmaint run"), std::string::npos) << timeout.what();
    }
    EXPECT_EQ(second.clock.elapsed(), 5s);
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "3\r\n"}}));
}

// A host without such locks: the run goes on by the node numbers, and says so.
TEST(BoardLockTest, AHostWithoutDirectoryLocksIsNamedInAWarning) {
    test::TestBoard board;
    test::ForwardingFileSystem fs(board.fs);
    fs.withoutDirectoryLocks = true;
    LockRun run(fs, 2);
    run.lock.waitForLock();
    run.lock.takeLock();
    EXPECT_TRUE(run.lock.held());
    ASSERT_EQ(run.log.warnings.size(), 1u);
    EXPECT_NE(run.log.warnings[0].find("only the node numbers"), std::string::npos) << run.log.warnings[0];
}

// ---- holding the lock ----

TEST(TakeLockTest, HoldsTheLockWhileTheRunWorksAndReleasesIt) {
    test::TestBoard board;
    // This is the name node 2 uses for its own candidate. A leftover may neither stop the run from
    // taking the lock nor stay beside it afterwards.
    board.put("DATA/KWZL0002.TMP", "left by a run stopped while taking the lock");
    LockRun run(board.fs, 2);
    run.lock.waitForLock();
    run.lock.closeAllAndWaitForLock();

    run.lock.takeLock();

    EXPECT_TRUE(run.lock.held());
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}}));
    EXPECT_TRUE(run.clock.pauses.empty());

    run.lock.releaseLock();

    EXPECT_FALSE(run.lock.held());
    EXPECT_TRUE(dataFiles(board).empty());
    EXPECT_TRUE(run.log.warnings.empty());
}

TEST(TakeLockTest, WaitsAgainWhenAnotherNodeGotInFirst) {
    test::TestBoard board;
    LockRun run(board.fs, 2);
    run.lock.waitForLock();
    // A finished wait does not reserve the name, so takeLock must find out for itself that the
    // lock exists and wait again. The free lock before took no draw from the generator, so the
    // pauses start at 3.
    board.put(kLock, "5\r\n");  // taken just after the wait
    run.clock.duringPause = [&] {
        if (run.clock.pauses.size() == 2) {
            EXPECT_EQ(board.fs.remove("/board/" + kLock), 0);
        }
    };

    run.lock.takeLock();

    EXPECT_EQ(run.clock.pauses, (std::vector<int>{3, 2, 2}));
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}}));
    EXPECT_TRUE(run.lock.held());
}

// The door creates FILELOCK.KWZ and writes its number a moment later: an
// empty lock is taken over only once it has stayed empty, and the same
// file, for the whole grace counted from its modification time.
TEST(TakeLockTest, EmptyLockIsTakenOverOnlyAfterTheGraceSinceItWasMade) {
    const auto grace = static_cast<int>(kEmptyLockGrace.count());
    struct Case {
        const char* what;
        std::chrono::seconds madeAgo;  // negative: a time ahead of the run's clock
        std::vector<int> pauses;
    };
    // The pause is the grace less the age of the file: a lock 2 seconds old needs grace - 2, one
    // an hour old none. A stamp in the future counts as age 0, not as a negative age that would
    // stretch the wait to over an hour.
    const std::vector<Case> cases = {
        {"left long ago by a node that stopped while making it", 3600s, {}},
        {"made just now", 0s, {grace}},
        {"made a little while ago", 2s, {grace - 2}},
        {"stamped ahead of the run's clock", -3600s, {grace}},
    };
    for (const auto& c : cases) {
        test::TestBoard board;
        LockRun run(board.fs, 2);
        // The file system stamps files by the run's fake clock, so the age of a lock is the
        // difference of two times on one scale.
        board.fs.setWallClock([&] { return run.clock.wallNow(); });
        board.put(kLock, "");
        board.fs.setModified("/board/" + kLock, run.clock.wallNow() - c.madeAgo);
        run.lock.waitForLock();
        run.lock.takeLock();
        EXPECT_EQ(run.clock.pauses, c.pauses) << c.what;
        EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}})) << c.what;
    }
}

TEST(TakeLockTest, EmptyLockIsNotTakenOverWhenTheDoorWritesItsNumberLate) {
    test::TestBoard board;
    LockRun run(board.fs, 2);
    board.fs.setWallClock([&] { return run.clock.wallNow(); });
    board.put(kLock, "");  // node 5 has just made its lock
    run.clock.duringPause = [&] {
        // 2.5 seconds after making it, node 5 writes its number; a while later it is done.
        if (run.clock.pauses.size() == 1) {
            board.put(kLock, "5\r\n");
            // wallNow minus elapsed is the moment the run's clock started, so the stamp lies 2.5
            // seconds after it and not at the end of the pause, when the hook runs.
            board.fs.setModified("/board/" + kLock, run.clock.wallNow() - run.clock.elapsed() + 2500ms);
        }
        if (run.clock.pauses.size() == 3) {
            EXPECT_EQ(board.fs.remove("/board/" + kLock), 0);
        }
    };
    run.lock.waitForLock();
    // After the grace takeLock looks at the lock again, finds a 5 where there was nothing, and
    // starts an ordinary wait instead of taking it over.
    run.lock.takeLock();
    // The pass that finds the lock gone still pauses.
    EXPECT_EQ(run.clock.pauses, (std::vector<int>{static_cast<int>(kEmptyLockGrace.count()), 3, 2, 2}));
    EXPECT_EQ(run.lock.lockHolder(), 5);
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}}));
}

// Another node's empty lock put in place of the first during the grace is
// a lock of its own, with a grace of its own.
TEST(TakeLockTest, AnotherEmptyLockInPlaceOfTheFirstHasItsOwnGrace) {
    test::TestBoard board;
    LockRun run(board.fs, 2);
    board.fs.setWallClock([&] { return run.clock.wallNow(); });
    board.put(kLock, "");
    run.clock.duringPause = [&] {
        if (run.clock.pauses.size() != 1) return;
        ASSERT_EQ(board.fs.remove("/board/" + kLock), 0);
        board.put(kLock, "");
        // The new file is already 4 seconds old when the first grace ends, so it needs grace - 4
        // more. Going by the age of the first file would let the run replace it at once.
        board.fs.setModified("/board/" + kLock, run.clock.wallNow() - 4s);
    };
    run.lock.waitForLock();
    run.lock.takeLock();
    const int grace = static_cast<int>(kEmptyLockGrace.count());
    EXPECT_EQ(run.clock.pauses, (std::vector<int>{grace, grace - 4}));
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}}));
}

// On a disk that keeps coarse times, another node's empty lock made in
// place of the first can carry the very same stamp: only its identity tells
// it from the first, and it has a grace of its own, counted from the look
// that found it, since its stamp cannot say when it was made.
TEST(TakeLockTest, AnotherEmptyLockWithTheSameStampHasItsOwnGrace) {
    test::TestBoard board;
    LockRun run(board.fs, 2);
    board.fs.setWallClock([&] { return run.clock.wallNow(); });
    board.put(kLock, "");
    const auto stamp = run.clock.wallNow();
    board.fs.setModified("/board/" + kLock, stamp);
    std::optional<FileSystem::Handle> node5;
    run.clock.duringPause = [&] {
        const auto pause = run.clock.pauses.size();
        if (pause == 1) {  // node 5 makes its lock anew, within the same tick of the disk's clock
            ASSERT_EQ(board.fs.remove("/board/" + kLock), 0);
            const auto made = board.fs.open("/board/" + kLock, OpenAccess::Write, true);
            ASSERT_TRUE(made.ok());
            node5 = made.value;
            board.fs.setModified("/board/" + kLock, stamp);
        }
        if (pause == 2) {  // and writes its number into the file it made
            const std::string text = "5\r\n";
            const std::vector<std::uint8_t> bytes(text.begin(), text.end());
            ASSERT_TRUE(board.fs.writeAt(*node5, 0, bytes).ok());
            ASSERT_EQ(board.fs.close(*node5), 0);
        }
        if (pause == 3) {
            ASSERT_EQ(board.fs.remove("/board/" + kLock), 0);  // node 5 is done
        }
    };
    run.lock.waitForLock();
    run.lock.takeLock();
    const int grace = static_cast<int>(kEmptyLockGrace.count());
    EXPECT_EQ(run.clock.pauses, (std::vector<int>{grace, grace, 3, 2}));
    EXPECT_EQ(run.lock.lockHolder(), 5);
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}}));
}

TEST(TakeLockTest, LockOverwrittenRightAfterItsLinkIsNotClaimed) {
    test::TestBoard board;
    test::ForwardingFileSystem fs(board.fs);
    LockRun run(fs, 2);
    // The link itself succeeds, yet the file then holds 5, so takeLock must read the lock back
    // before it claims it. Without that check two nodes would both believe they hold the board.
    fs.afterLink = [&] { board.put(kLock, "5\r\n"); };  // a door that writes its lock regardless
    run.clock.duringPause = [&] {
        if (run.clock.pauses.size() == 2) {
            EXPECT_EQ(board.fs.remove("/board/" + kLock), 0);
        }
    };

    run.lock.takeLock();

    EXPECT_EQ(run.clock.pauses, (std::vector<int>{3, 2, 2}));
    EXPECT_EQ(run.lock.lockHolder(), 5);
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}}));
}

// Without hard links the host seldom renames without replacing either; a
// lock made under its own name in one exclusive step needs neither.
TEST(TakeLockTest, FileSystemWithoutHardLinksMakesTheLockExclusively) {
    test::TestBoard board;
    board.fs.injectFault({FsOp::Link, "", EPERM, 0, -1});
    board.fs.injectFault({FsOp::Rename, "", EIO, 0, -1});
    {
        LockRun run(board.fs, 2);
        run.lock.takeLock();
        EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}}));
    }  // the run has ended; its lock stands for node 2 as a door's would

    LockRun other(board.fs, 5);
    other.clock.duringPause = [&] { (void)board.fs.remove("/board/" + kLock); };  // once there, then gone
    other.lock.takeLock();                                                        // never over node 2's lock
    EXPECT_EQ(other.clock.pauses, (std::vector<int>{3, 2}));
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "5\r\n"}}));
}

TEST(TakeLockTest, ALockMadeByAnotherNodeJustBeforeTheExclusiveCreationIsNotClaimed) {
    test::TestBoard board;
    board.fs.injectFault({FsOp::Link, "", EPERM, 0, -1});
    test::ForwardingFileSystem fs(board.fs);
    bool madeByNode5 = false;
    fs.beforeChange = [&](std::string_view call, const std::string& path) {
        if (call == "create" && path.find("FILELOCK") != std::string::npos && !std::exchange(madeByNode5, true))
            board.put(kLock, "5\r\n");
    };
    LockRun run(fs, 2);
    run.clock.duringPause = [&] {
        if (run.clock.pauses.size() == 2) {
            EXPECT_EQ(board.fs.remove("/board/" + kLock), 0);
        }
    };
    run.lock.takeLock();
    EXPECT_EQ(run.clock.pauses, (std::vector<int>{3, 2, 2}));
    EXPECT_EQ(run.lock.lockHolder(), 5);
    EXPECT_EQ(dataFiles(board), (std::map<std::string, std::string>{{"FILELOCK.KWZ", "2\r\n"}}));
}

TEST(TakeLockTest, LockIsNeverSeenHalfWrittenWhereverTheRunStops) {
    for (const bool powerLoss : {false, true}) {
        // stop is the number of changes allowed before the simulated crash, so the loop tries a
        // stop after each change in turn. It has no upper limit and ends at the first run that
        // gets through takeLock.
        for (std::int64_t stop = 0;; ++stop) {
            test::TestBoard board;
            bool finished = false;
            {
                LockRun run(board.fs, 2);
                board.fs.stopAfterMutations(stop);
                try {
                    run.lock.takeLock();
                    finished = true;
                } catch (const SimulatedCrash&) {
                }
            }
            // Power loss drops what was not yet made durable, so a lock that takeLock has reported
            // as taken must already have been synced.
            if (powerLoss) board.fs.powerLoss();
            if (finished) {
                EXPECT_EQ(board.get(kLock), "2\r\n") << "a lock taken is durable";
                break;
            }
            board.fs.restart();
            const auto lock = board.fs.readFile("/board/" + kLock);
            // A crash may leave no lock or the full text. Empty or partial content would be a lock
            // whose owner no door could tell.
            EXPECT_TRUE(!lock || *lock == "2\r\n") << "stop " << stop << ": " << lock.value_or("");

            LockRun next(board.fs, 2);  // the next night: clears the old lock, takes and releases its own
            next.lock.waitForLock();
            next.lock.takeLock();
            next.lock.releaseLock();
            EXPECT_TRUE(dataFiles(board).empty()) << "stop " << stop << (powerLoss ? " with power loss" : "");
            EXPECT_TRUE(next.clock.pauses.empty());
        }
    }
}

// The candidate is this node's alone: whatever stops the lock from being
// placed, a full disk while it is written included, it does not stay behind.
TEST(TakeLockTest, NoCandidateIsLeftBehindWhenPlacingTheLockFails) {
    struct Case {
        const char* what;
        std::optional<std::string> leftover;  // this node's own lock from an earlier run
        std::function<void(MemoryFileSystem&)> fault;
    };
    const std::vector<Case> cases = {
        {"disk full while the candidate is written", std::nullopt, [](auto& fs) { fs.setSpaceLimit(0); }},
        {"disk full while an own leftover is written anew", "2\r\n", [](auto& fs) { fs.setSpaceLimit(3); }},
        {"candidate cannot be made durable", std::nullopt,
         [](auto& fs) {
             fs.injectFault({FsOp::Sync, "KWZL0002", EIO, 0, -1});
         }},
        {"lock's name cannot be given", std::nullopt,
         [](auto& fs) {
             fs.injectFault({FsOp::Link, "", EIO, 0, -1});
         }},
        {"own leftover cannot be replaced", "2\r\n",
         [](auto& fs) {
             fs.injectFault({FsOp::Replace, "", EIO, 0, -1});
         }},
        {"disk full while a lock made exclusively is written", std::nullopt,
         [](auto& fs) {
             fs.injectFault({FsOp::Link, "", EPERM, 0, -1});
             fs.setSpaceLimit(3);
         }},
    };
    for (const auto& c : cases) {
        test::TestBoard board;
        if (c.leftover) board.put(kLock, *c.leftover);
        LockRun run(board.fs, 2);
        c.fault(board.fs);
        EXPECT_NE(errorCodeOf([&] {
                      run.lock.waitForLock();
                      run.lock.takeLock();
                  }),
                  0)
            << c.what;
        board.fs.clearFaults();
        board.fs.setSpaceLimit(std::nullopt);
        EXPECT_FALSE(board.has("DATA/KWZL0002.TMP")) << c.what;
        EXPECT_EQ(board.has(kLock), c.leftover.has_value()) << c.what << ": no empty lock of this run's left";
        EXPECT_FALSE(run.files.isOpen(kLockChannel)) << c.what;
    }
}

// ---- the end of the run ----

TEST(ReleaseLockTest, RemovesOnlyTheLockOfThisNode) {
    struct Case {
        const char* what;
        bool taken;
        std::optional<std::string> lockAtEnd;
        bool lockStays;
        std::string warning;  // part of it; empty: none
        std::chrono::seconds writtenAgo{0};
    };
    const std::vector<Case> cases = {
        {"ours", true, "2\r\n", false, ""},
        {"ours, left by an earlier run", false, "2\r\n", false, ""},
        {"another node's", true, "5\r\n", true, "holds node 5, not this node (2)"},
        {"another node's, run never held it", false, "5\r\n", true, "holds node 5"},
        {"emptied", true, "", true, "holds no node number"},
        // Empty for longer than the grace: no node's lock on its way.
        {"emptied an hour ago", true, "", false, "", 1h},
        {"unreadable", true, "99999\r\n", true, "holds no node number"},
        {"removed by someone else", true, std::nullopt, false, "was removed by another program"},
        {"none", false, std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        test::TestBoard board;
        LockRun run(board.fs, 2);
        board.fs.setWallClock([&] { return run.clock.wallNow(); });
        if (c.taken) run.lock.takeLock();
        if (c.lockAtEnd) {
            board.put(kLock, *c.lockAtEnd);
            board.fs.setModified("/board/" + kLock, run.clock.wallNow() - c.writtenAgo);
        } else if (board.has(kLock)) {
            ASSERT_EQ(board.fs.remove("/board/" + kLock), 0);
        }

        run.lock.releaseLock();

        EXPECT_EQ(board.has(kLock), c.lockStays) << c.what;
        if (c.lockStays) {
            EXPECT_EQ(board.get(kLock), *c.lockAtEnd) << c.what;
        }
        EXPECT_FALSE(run.lock.held()) << c.what;
        if (c.warning.empty()) {
            EXPECT_TRUE(run.log.warnings.empty()) << c.what;
        } else {
            ASSERT_EQ(run.log.warnings.size(), 1u) << c.what;
            EXPECT_NE(run.log.warnings[0].find(c.warning), std::string::npos) << run.log.warnings[0];
        }
    }
}

// FILELOCK.KWZ in several spellings (a board copied between hosts, a door
// that spells names its own way): every one holding this node's number, or
// empty since the grace, goes at the takeover or the release; another
// node's, or one made empty a moment ago, stays and is told. On a directory
// that folds case the spellings are one file.
TEST(LockSpellingsTest, EveryOwnOrEmptySpellingGoesAtTheTakeoverAndTheRelease) {
    using Files = std::map<std::string, std::string>;
    const std::string stale = "empty for an hour";
    const std::string fresh = "empty a moment ago";
    struct Case {
        const char* what;
        Files locks;           // by spelling: the contents, or one of the two empty ones
        Files afterTakeover;   // once the lock is held
        Files afterRelease;    // once it is released
        std::size_t warnings;  // at the release
        const test::BoardHome& home = test::kBoardHomes[0];
    };
    const Case cases[] = {
        {"two spellings, both ours",
         {{"FILELOCK.KWZ", "2\r\n"}, {"filelock.kwz", "2\r\n"}},
         {{"FILELOCK.KWZ", "2\r\n"}},
         {},
         0},
        {"two spellings, ours and empty",
         {{"FILELOCK.KWZ", "2\r\n"}, {"filelock.kwz", stale}},
         {{"FILELOCK.KWZ", "2\r\n"}},
         {},
         0},
        {"ours only in the second spelling, the first empty",
         {{"FILELOCK.KWZ", stale}, {"filelock.kwz", "2\r\n"}},
         {{"FILELOCK.KWZ", "2\r\n"}, {"filelock.kwz", "2\r\n"}},
         {},
         0},
        {"three spellings, ours, empty and ours",
         {{"FILELOCK.KWZ", "2\r\n"}, {"FileLock.Kwz", stale}, {"filelock.kwz", "2\r\n"}},
         {{"FILELOCK.KWZ", "2\r\n"}},
         {},
         0},
        {"three spellings, ours, another node's and one just made",
         {{"FILELOCK.KWZ", "2\r\n"}, {"FileLock.Kwz", "5\r\n"}, {"filelock.kwz", fresh}},
         {{"FILELOCK.KWZ", "2\r\n"}, {"FileLock.Kwz", "5\r\n"}, {"filelock.kwz", ""}},
         {{"FileLock.Kwz", "5\r\n"}, {"filelock.kwz", ""}},
         2},
        {"one file on a directory that folds case",
         {{"filelock.kwz", "2\r\n"}},
         {{"FILELOCK.KWZ", "2\r\n"}},
         {},
         0,
         test::kBoardHomes[2]},
        {"one file on exFAT through FUSE",
         {{"filelock.kwz", "2\r\n"}},
         {{"FILELOCK.KWZ", "2\r\n"}},
         {},
         0,
         test::kBoardHomes[4]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestBoard board(c.home);
        LockRun run(board.fs, 2);
        board.fs.setWallClock([&] { return run.clock.wallNow(); });
        for (const auto& [spelling, contents] : c.locks) {
            const std::string path = "/board/" + board.spelt("DATA") + "/" + spelling;
            board.fs.writeFile(path, contents == stale || contents == fresh ? "" : contents);
            if (contents == stale) board.fs.setModified(path, run.clock.wallNow() - 1h);
        }
        auto locks = [&] {
            Files found;
            for (const auto& [path, bytes] : board.fs.files()) {
                const std::string name = path.substr(path.find_last_of('/') + 1);
                if (test::TestBoard::capitals(name) == "FILELOCK.KWZ") found[name] = bytes;
            }
            return found;
        };

        run.lock.waitForLock();
        run.lock.closeAllAndWaitForLock();
        run.lock.takeLock();
        EXPECT_EQ(locks(), c.afterTakeover);
        run.lock.releaseLock();
        EXPECT_EQ(locks(), c.afterRelease);
        EXPECT_EQ(run.log.warnings.size(), c.warnings);
        for (const auto& warning : run.log.warnings)
            EXPECT_NE(warning.find("left in place"), std::string::npos) << warning;
    }
}

// A compaction that stopped half done: its journal is on disk.
void leaveCompactionHalfDone(LockRun& run) { writeJournal(run.ctx, CompactionPlan{}); }

TEST(ReleaseAfterFatalTest, LockGuardingAHalfDoneCompactionIsKeptForTheNextRun) {
    test::TestBoard board;
    {
        LockRun run(board.fs, 2);
        run.lock.takeLock();
        leaveCompactionHalfDone(run);

        // The result true means that the lock was kept. The journal on disk marks the compaction
        // as unfinished, and without the lock a door could start on files that are still being
        // renumbered.
        EXPECT_TRUE(run.lock.releaseAfterFatal());

        EXPECT_EQ(board.get(kLock), "2\r\n");
    }
    // The next run keeps holding it until the compaction is finished.
    LockRun next(board.fs, 2);
    next.lock.waitForLock();
    EXPECT_TRUE(next.lock.held());
    EXPECT_EQ(board.get(kLock), "2\r\n");
    next.lock.closeAllAndWaitForLock();
    next.lock.takeLock();
    EXPECT_EQ(board.get(kLock), "2\r\n");
    EXPECT_TRUE(next.clock.pauses.empty());

    // Removing the journal stands for finishing the compaction; after that the ordinary release
    // may delete the lock.
    removeJournal(next.ctx);
    next.lock.releaseLock();
    EXPECT_FALSE(board.has(kLock));
}

// A hard stop (a second signal) removes the lock only while this run's own
// may be in place: never in the wait for another node's, nor once the run
// has given it up or keeps it for a half-done compaction.
TEST(HardStopTest, IsToldOfTheLockOnlyWhileThisRunsMayBeInPlace) {
    std::vector<std::string> told;
    LockOptions options;
    options.ownLockHeld = [&](const OwnLockFiles* lock) {
        if (!lock) {
            told.push_back("none");
            return;
        }
        std::string text = lock->lockPath + " holding " + lock->lockText + " unless";
        for (const auto& journal : lock->journalPaths) text += " " + journal;
        told.push_back(text);
    };
    const std::string held =
        "/board/DATA/FILELOCK.KWZ holding 2\r\n unless /board/DATA/KWZVOTE.JNL /board/DATA/KWZVOTE.JN2 "
        "/board/DATA/KWZVOTE.JNX";
    test::TestBoard board;
    {
        LockRun run(board.fs, 2, options);
        board.put(kLock, "5\r\n");
        run.clock.duringPause = [&] {
            EXPECT_EQ(told, std::vector<std::string>{}) << "told while another node holds the lock";
            if (run.clock.pauses.size() == 2) {
                EXPECT_EQ(board.fs.remove("/board/" + kLock), 0);
            }
        };
        run.lock.waitForLock();
        run.lock.takeLock();
        EXPECT_EQ(told, std::vector<std::string>{held});
        run.lock.releaseLock();
        EXPECT_EQ(told, (std::vector<std::string>{held, "none"}));
    }
    told.clear();
    LockRun run(board.fs, 2, options);
    run.lock.takeLock();
    leaveCompactionHalfDone(run);
    EXPECT_TRUE(run.lock.releaseAfterFatal());
    EXPECT_EQ(told, (std::vector<std::string>{held, "none"})) << "a lock kept for the next run stays for a hard stop";
}

TEST(ReleaseAfterFatalTest, LockOfAFinishedCompactionIsRemoved) {
    test::TestBoard board;
    LockRun run(board.fs, 2);
    run.lock.takeLock();
    run.files.openText("DATA\\FILELOCK.KWZ", kLockChannel, false);  // the error struck mid-read

    // The lock's own channel is still open from the read that failed, and this must not keep the
    // file from being removed.
    EXPECT_FALSE(run.lock.releaseAfterFatal());

    EXPECT_FALSE(board.has(kLock));
    EXPECT_FALSE(run.lock.held());
}

TEST(ReleaseAfterFatalTest, LockPlacedJustBeforeAFailureIsRemoved) {
    // Each failure strikes after FILELOCK.KWZ holding this node has appeared.
    const std::vector<MemoryFileSystem::Fault> faults = {
        {FsOp::Remove, "KWZL0002", EACCES, 0, -1},  // tidying the candidate
        {FsOp::SyncDirectory, "", EIO, 0, -1},      // making the lock durable
        {FsOp::Open, "FILELOCK", EIO, 0, -1},       // checking it is ours
    };
    for (const auto& fault : faults) {
        test::TestBoard board;
        LockRun run(board.fs, 2);
        board.fs.injectFault(fault);
        // takeLock fails although the lock file already stands with this node's number, so the
        // clean-up cannot rely on takeLock having returned. The faults are cleared afterwards so
        // that the removal itself can succeed.
        EXPECT_NE(errorCodeOf([&] { run.lock.takeLock(); }), 0) << fault.pathContains;
        board.fs.clearFaults();

        EXPECT_FALSE(run.lock.releaseAfterFatal());

        EXPECT_FALSE(board.has(kLock)) << "no node may wait for a lock left by a failed run";
    }
}

TEST(ReleaseAfterFatalTest, LockNotTakenIsLeftAlone) {
    test::TestBoard board;
    board.put(kLock, "32768\r\n");
    LockRun run(board.fs, 2);
    // The run failed while reading the lock and never held it, so its fatal error gives it no
    // right to remove the file.
    EXPECT_NE(errorCodeOf([&] { run.lock.waitForLock(); }), 0);
    EXPECT_FALSE(run.lock.releaseAfterFatal());
    EXPECT_EQ(board.get(kLock), "32768\r\n");
}

TEST(ReleaseAfterFatalTest, FailedRemovalIsReportedNotThrown) {
    test::TestBoard board;
    LockRun run(board.fs, 2);
    run.lock.takeLock();
    board.fs.injectFault({FsOp::Remove, "FILELOCK", EACCES, 0, -1});

    // An exception here would take the place of the error that ended the run, so the failure
    // becomes a warning. The file still holds 2, and a later run of node 2 takes that for its own
    // leftover.
    EXPECT_FALSE(run.lock.releaseAfterFatal());

    EXPECT_EQ(board.get(kLock), "2\r\n");
    ASSERT_EQ(run.log.warnings.size(), 1u);
    EXPECT_NE(run.log.warnings[0].find("the next run on this node clears it"), std::string::npos);
}

}  // namespace
}  // namespace kwz
