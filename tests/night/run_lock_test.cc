/*
 * Drives the lock that keeps two nightly runs on one shared board apart, using a test board and a
 * fake clock, so that waits of any length pass at once. Each run is a ShareRun with its own stack,
 * clock and NodeLock, taken through waitForLock, takeLock, sometimes keepRunLockFresh, and
 * releaseLock. A competing run is either a second ShareRun or just lock text put into the file.
 * The board has to be marked as not on a local disk, or no run lock is made at all.
 */
#include "night/run_lock.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "night/node_lock.h"
#include "questions/board_stack.h"
#include "support/test_board.h"
#include "testing/fake_clock.h"
#include "testing/forwarding_file_system.h"

namespace kwz {
namespace {

using namespace std::chrono_literals;

const std::string kRunLock = "DATA/KWZRUN.LCK";

// One machine's process table as the lock sees it. An id counts as ended unless it is the run's
// own or listed in alive: with Processes("bbs1", 100), process 99 has ended until a test adds it.
class Processes : public HostProcesses {
public:
    Processes(std::string host, std::int64_t id) : host_(std::move(host)), id_(id) {}
    std::string hostName() override { return host_; }
    std::int64_t processId() override { return id_; }
    bool running(std::int64_t id) override { return id == id_ || alive.contains(id); }
    std::set<std::int64_t> alive;

private:
    std::string host_;
    std::int64_t id_;
};

class WarningLog : public RunObserver {
public:
    // Copies the text, since the view need not outlive the call.
    void onWarning(std::string_view, std::string_view text) override { warnings.emplace_back(text); }
    std::vector<std::string> warnings;
};

// One run of node 1 through a mount of the board's file system.
struct ShareRun {
    // The lock keeps working with the given processes through a pointer, so they must outlive the
    // run. It is built last, once the context has its data directory and node.
    ShareRun(FileSystem& fs, Processes& processes, LockOptions options = {}) : stack(fs, "/board", log) {
        ctx.dataDir = "DATA\\";
        ctx.nodeNumber = 1;
        options.processes = &processes;
        lock.emplace(ctx, clock, options);
    }
    // Declared ahead of the stack, which is constructed with it; the references below likewise
    // need the stack to exist first.
    WarningLog log;
    BoardStack stack;
    DosFiles& files = stack.files;
    Console& console = stack.console;
    RunContext& ctx = stack.context;
    test::FakeClock clock;
    // Optional so that a test can end the run early with reset(). As the last member it is
    // destroyed first, while the context and clock it was built with still exist.
    std::optional<NodeLock> lock;
};

// Node, start time and layout are fixed, so two texts that differ only in refreshed stand for the
// same run at a later moment.
std::string lockOf(const std::string& host, std::int64_t process, std::uint64_t refreshed = 0) {
    return runLockText({host, process, 1, "2024-03-15T04:30:00Z", refreshed});
}

TEST(RunLockText, ReadsBackWhatItWrites) {
    const RunLockHolder holder{"bbs1", 4242, 1, "2024-03-15T04:30:00Z", 7};
    const auto read = parseRunLock(runLockText(holder));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->host, "bbs1");
    EXPECT_EQ(read->processId, 4242);
    EXPECT_EQ(read->node, 1);
    EXPECT_EQ(read->started, "2024-03-15T04:30:00Z");
    EXPECT_EQ(read->refreshed, 7u);
    EXPECT_EQ(runLockText(holder).size(), runLockText({"bbs1", 4242, 1, "2024-03-15T04:30:00Z", 8}).size());
    // A process that is no number, with the other fields absent, gives no holder at all rather
    // than a half-filled one.
    EXPECT_FALSE(parseRunLock("host=bbs1\r\nprocess=x\r\n").has_value());
}

TEST(RunLockTest, OnlyABoardOnAShareGetsARunLock) {
    for (const bool local : {true, false}) {
        test::TestBoard board;
        board.fs.setLocalDisk(local);
        Processes processes("bbs1", 100);
        {
            // The inner scope ends the run before the checks that both lock files are gone.
            ShareRun run(board.fs, processes);
            run.lock->waitForLock();
            run.lock->takeLock();
            ASSERT_EQ(board.has(kRunLock), !local);
            if (!local) {
                const auto holder = parseRunLock(board.get(kRunLock));
                ASSERT_TRUE(holder.has_value());
                EXPECT_EQ(holder->host, "bbs1");
                EXPECT_EQ(holder->processId, 100);
                EXPECT_EQ(holder->node, 1);
            }
            run.lock->releaseLock();
        }
        EXPECT_FALSE(board.has(kRunLock)) << "gone with the run";
        EXPECT_FALSE(board.has("DATA/FILELOCK.KWZ"));
    }
}

// Two mounts of one share: the host's lock on the directory holds within
// each mount only, so both runs would take it; the run lock keeps the second
// waiting until the first has ended.
TEST(RunLockTest, ASecondRunThroughAnotherMountWaitsForTheFirst) {
    test::TestBoard board;
    board.fs.setLocalDisk(false);
    test::ForwardingFileSystem otherMount(board.fs);
    otherMount.withoutDirectoryLocks = true;
    Processes cron("bbs1", 100);
    Processes sysop("bbs2", 200);
    ShareRun first(board.fs, cron);
    first.lock->waitForLock();
    first.lock->takeLock();

    ShareRun second(otherMount, sysop, LockOptions{30s});
    int pausesWhileFirstRuns = 0;
    // Everything runs on one thread, so the first run can only end from inside the second one's
    // pause. The third pause releases it, and the second run's next look finds the way free.
    second.clock.duringPause = [&] {
        if (++pausesWhileFirstRuns == 3) {
            first.lock->releaseLock();
            first.lock.reset();  // the first run ends
        }
    };
    second.lock->waitForLock();
    second.lock->takeLock();
    // Exactly three: the second run neither went ahead while the first held the lock nor paused
    // again after its release.
    EXPECT_EQ(pausesWhileFirstRuns, 3);
    EXPECT_EQ(board.get("DATA/FILELOCK.KWZ"), "1\r\n");
    EXPECT_EQ(parseRunLock(board.get(kRunLock))->host, "bbs2");
    ASSERT_FALSE(second.log.warnings.empty());
    EXPECT_NE(second.log.warnings[0].find("process 100 on bbs1"), std::string::npos) << second.log.warnings[0];
}

TEST(RunLockTest, ALiveRunsLockBeyondTheTimeoutGivesUpWithNothingChanged) {
    test::TestBoard board;
    board.fs.setLocalDisk(false);
    board.put(kRunLock, lockOf("bbs2", 200));
    Processes processes("bbs1", 100);
    ShareRun run(board.fs, processes, LockOptions{5s});
    int refreshes = 0;
    // Staleness is judged by the text staying unchanged. A new refresh count at each pause keeps
    // that from happening, so only the timeout can end this wait.
    run.clock.duringPause = [&] { board.put(kRunLock, lockOf("bbs2", 200, ++refreshes)); };  // kept fresh
    EXPECT_THROW(run.lock->waitForLock(), LockTimeout);
    EXPECT_EQ(board.get(kRunLock), lockOf("bbs2", 200, refreshes));
    EXPECT_FALSE(board.has("DATA/FILELOCK.KWZ"));
}

// Made a moment ago and not yet written, a run lock is empty: it is that
// run's all the same, and stale only once it has stayed so.
TEST(RunLockTest, ARunLockJustMadeAndStillEmptyIsWaitedFor) {
    test::TestBoard board;
    board.fs.setLocalDisk(false);
    board.put(kRunLock, "");
    Processes processes("bbs1", 100);
    ShareRun run(board.fs, processes, LockOptions{5s});
    // The age of an empty lock has to be counted from when this run first sees it. Measured
    // against the clock's own start, it would look a day old and be taken over at once.
    run.clock.advance(24h);  // a machine up for a day
    EXPECT_THROW(run.lock->waitForLock(), LockTimeout);
    EXPECT_EQ(board.get(kRunLock), "");
}

TEST(RunLockTest, ALockLeftByARunThatEndedIsTakenOver) {
    struct Case {
        const char* what;
        std::string lock;
        std::set<std::int64_t> alive;
        int pausedSeconds;  // before it is taken over
    };
    const int stale = static_cast<int>(std::chrono::seconds(kRunLockStale).count());
    // Only a process of the same machine can be asked about, so just the first case needs no wait.
    // A live process id does not protect a lock that is never refreshed, and a text that can't be
    // read names nobody to ask about.
    const std::vector<Case> cases = {
        {"this machine's process has ended", lockOf("bbs1", 99), {}, 0},
        {"another machine's run, unchanged for the stale time", lockOf("bbs2", 99), {}, stale},
        {"this machine's process runs, unchanged for the stale time", lockOf("bbs1", 99), {99}, stale},
        {"unreadable, unchanged for the stale time", "garbage", {}, stale},
    };
    for (const auto& c : cases) {
        test::TestBoard board;
        board.fs.setLocalDisk(false);
        board.put(kRunLock, c.lock);
        Processes processes("bbs1", 100);
        processes.alive = c.alive;
        ShareRun run(board.fs, processes);
        run.lock->waitForLock();
        EXPECT_EQ(run.clock.pausedSeconds(), c.pausedSeconds) << c.what;
        // takeLock has not been called: waitForLock itself already puts this run's lock in place
        // of the old one.
        EXPECT_EQ(parseRunLock(board.get(kRunLock))->processId, 100) << c.what;
        ASSERT_FALSE(run.log.warnings.empty()) << c.what;
        EXPECT_NE(run.log.warnings.back().find("taken over"), std::string::npos) << c.what;
    }
}

TEST(RunLockTest, AWorkingRunKeepsItsLockFreshAndLeavesAnotherRunsLockAlone) {
    test::TestBoard board;
    board.fs.setLocalDisk(false);
    Processes processes("bbs1", 100);
    ShareRun run(board.fs, processes);
    run.lock->waitForLock();
    run.lock->takeLock();
    run.clock.advance(kRunLockRefresh);
    run.lock->keepRunLockFresh();
    EXPECT_EQ(parseRunLock(board.get(kRunLock))->refreshed, 1u);
    run.lock->keepRunLockFresh();  // not again within the period
    EXPECT_EQ(parseRunLock(board.get(kRunLock))->refreshed, 1u);

    board.put(kRunLock, lockOf("bbs2", 200));  // taken over by a run that judged this one stale
    // A full period makes a refresh due again. Without it the next call would leave the file alone
    // in any case and show nothing about another run's lock.
    run.clock.advance(kRunLockRefresh);
    run.lock->keepRunLockFresh();
    run.lock->releaseLock();
    // Release and destruction are both given the chance to remove the file, and neither may.
    run.lock.reset();
    EXPECT_EQ(board.get(kRunLock), lockOf("bbs2", 200)) << "never rewritten nor removed";
    EXPECT_NE(run.log.warnings.back().find("no longer this run's"), std::string::npos);
}

}  // namespace
}  // namespace kwz
