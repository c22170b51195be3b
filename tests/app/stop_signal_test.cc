// The real program stopped by SIGTERM, SIGINT or SIGHUP at seeded moments of
// a run on a board big enough to take a while: it stops at its next safe
// point with 128 + the signal's number, leaves the door's lock free (no
// compaction is ever half done at a safe point), and a run to completion
// then leaves the board byte for byte as a run never stopped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "questions/compaction.h"
#include "questions/compaction_board.h"
#include "support/board_maker.h"
#include "support/paths_file.h"
#include "support/process.h"

namespace kwz {
namespace {

using test::BoardShape;
using test::ScratchDir;
using test::Tree;
using Clock = std::chrono::steady_clock;

const BoardShape kShape{
    .questions = 300, .deletedEvery = 3, .slots = 3000, .users = 500, .oldDisplays = true, .seed = 31};

test::ProcessResult signalledAfter(const test::stdfs::path& board, int signal, std::chrono::microseconds wait) {
    test::ProcessOptions options;
    options.workingDir = board;
    const pid_t pid = test::startProcess({KWZ_BINARY, "1"}, options);
    test::sleepFor(wait);
    kill(pid, signal);
    return test::waitForProcess(pid, std::chrono::seconds(60));
}

TEST(StopSignal, EachSignalAtAnyMomentStopsCleanlyAndTheNextRunEndsAsAnUnstoppedRun) {
    ScratchDir dir(test::memoryScratchParent());
    const auto pristine = dir.path() / "pristine";
    test::makeBoard(pristine, kShape);
    const Tree before = test::snapshot(pristine);
    const test::UnstoppedRun unstopped = test::runUnstopped(pristine, dir.path());
    if (HasFailure()) return;
    const Tree& expected = unstopped.files;
    const auto runTime = unstopped.length;

    std::mt19937 random(20261221);
    std::uniform_int_distribution<long> moment(0, runTime.count() * 11 / 10);
    int stopped = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Until four signals of each kind found the run still working: a
        // moment past the end only shows that a finished run stays finished.
        int stoppedBySignal = 0;
        for (int attempt = 0; attempt < 24 && stoppedBySignal < 4; ++attempt) {
            const auto board = dir.path() / ("b" + std::to_string(attempt));
            test::stdfs::copy(pristine, board, test::stdfs::copy_options::recursive);
            const std::chrono::microseconds wait(moment(random));
            SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(wait.count()) + " us");
            const test::ProcessResult result = signalledAfter(board, signal, wait);
            EXPECT_FALSE(result.hung);
            if (result.signal == signal) {
                // Still starting up, before its handlers were in place: the
                // signal's default ended the program, which must not have
                // touched the board yet.
                EXPECT_EQ(test::treeDifference(test::snapshot(board), before), "") << "killed while starting";
                EXPECT_EQ(test::runKwzmaint(board, {"1"}, dir.path()).exitStatus, 0);
            } else if (result.exitStatus == 128 + signal) {
                ++stopped;
                ++stoppedBySignal;
                EXPECT_FALSE(test::stdfs::exists(board / "DATA" / "FILELOCK.KWZ")) << "the door may go on";
                EXPECT_EQ(test::runKwzmaint(board, {"1"}, dir.path()).exitStatus, 0);
            } else {
                EXPECT_EQ(result.exitStatus, 0) << "ended by itself before the signal, or stopped";
            }
            EXPECT_EQ(test::treeDifference(test::snapshot(board), expected), "");
            test::stdfs::remove_all(board);
            if (HasFailure()) return;
        }
        EXPECT_EQ(stoppedBySignal, 4) << "too few signals " << signal << " found the run still running";
    }
    RecordProperty("runs stopped by a signal", stopped);
}

// A second signal while the run stops ends it at once: both are pending when
// the stopped process goes on, the first asks for the stop, the second ends it.
TEST(StopSignal, ASecondSignalEndsTheRunAtOnce) {
    ScratchDir dir(test::memoryScratchParent());
    const auto board = dir.path() / "board";
    test::makeBoard(board, kShape);
    // Another node holds the lock, so the run is sure to be waiting, not done.
    test::writeBytes(board / "DATA" / "FILELOCK.KWZ", "7\r\n");
    test::ProcessOptions options;
    options.workingDir = board;
    const pid_t pid = test::startProcess({KWZ_BINARY, "1"}, options);
    test::sleepFor(std::chrono::milliseconds(500));
    kill(pid, SIGSTOP);
    kill(pid, SIGINT);
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    const test::ProcessResult result = test::waitForProcess(pid, std::chrono::seconds(20));
    EXPECT_FALSE(result.hung);
    // The lower-numbered signal is delivered first: SIGINT asks, SIGTERM ends.
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
    EXPECT_EQ(test::readBytes(board / "DATA" / "FILELOCK.KWZ"), "7\r\n") << "another node's lock is never touched";
}

// Both signals are pending when the stopped run goes on. Its threads may
// take one each, so either may be the one that finds the other come first.
bool exitedForOneOf(const test::ProcessResult& result, int one, int other) {
    return result.exitStatus == 128 + one || result.exitStatus == 128 + other;
}

// Stopped (SIGSTOP) while it holds its own lock, in the middle of its work:
// none when the run was past that point already.
std::optional<pid_t> stoppedWhileHoldingItsLock(const test::stdfs::path& board, const test::stdfs::path& log) {
    test::ProcessOptions options;
    options.workingDir = board;
    options.outPath = log;
    const pid_t pid = test::startProcess({KWZ_BINARY, "1"}, options);
    const auto lock = board / "DATA" / "FILELOCK.KWZ";
    for (int look = 0; look < 20000; ++look) {
        if (test::readBytes(lock) == "1\r\n") {
            kill(pid, SIGSTOP);
            // Stopped now: what the lock holds cannot change until the run goes on.
            if (test::readBytes(lock) == "1\r\n") return pid;
            break;
        }
        test::sleepFor(std::chrono::microseconds(100));
    }
    kill(pid, SIGKILL);
    (void)test::waitForProcess(pid, std::chrono::seconds(20));
    return std::nullopt;
}

bool journalOnDisk(const test::stdfs::path& board) {
    for (const char* name : {"KWZVOTE.JNL", "KWZVOTE.JN2", "KWZVOTE.JNX"}) {
        if (test::stdfs::exists(board / "DATA" / name)) return true;
    }
    return false;
}

// A second signal while the run is at work ends it where it stands, not at
// its next safe point (between two questions, where a stop ends the log
// with its last line): the lock it held goes with it unless a compaction
// journal is on disk, and the next run ends as an unstopped one.
TEST(StopSignal, ASecondSignalEndsTheRunWhereItStands) {
    ScratchDir dir(test::memoryScratchParent());
    const auto pristine = dir.path() / "pristine";
    test::makeBoard(pristine, kShape);
    const test::UnstoppedRun unstopped = test::runUnstopped(pristine, dir.path(), 1);
    if (HasFailure()) return;
    int ended = 0;
    for (int attempt = 0; attempt < 10 && ended < 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const auto board = dir.path() / ("b" + std::to_string(attempt));
        test::stdfs::copy(pristine, board, test::stdfs::copy_options::recursive);
        const auto log = dir.path() / ("log" + std::to_string(attempt));
        const auto pid = stoppedWhileHoldingItsLock(board, log);
        if (!pid) continue;  // the run was done before it was seen at work
        kill(*pid, SIGINT);
        kill(*pid, SIGTERM);
        kill(*pid, SIGCONT);
        const test::ProcessResult result = test::waitForProcess(*pid, std::chrono::seconds(20));
        ASSERT_FALSE(result.hung) << "two signals did not end the run";
        ++ended;
        EXPECT_TRUE(exitedForOneOf(result, SIGINT, SIGTERM)) << "exit status " << result.exitStatus;
        EXPECT_EQ(test::readBytes(log).find("kwzmaint ended"), std::string::npos)
            << "the run went on to a safe point: the second signal did not end it at once";
        const bool journal = journalOnDisk(board);
        EXPECT_EQ(test::stdfs::exists(board / "DATA" / "FILELOCK.KWZ"), journal)
            << (journal ? "a journal waits, yet the lock is gone" : "no journal waits, yet the door is locked out");
        EXPECT_EQ(test::runKwzmaint(board, {"1"}, dir.path()).exitStatus, 0);
        EXPECT_EQ(test::treeDifference(test::snapshot(board), unstopped.files), "");
        test::stdfs::remove_all(board);
        if (HasFailure()) return;
    }
    EXPECT_EQ(ended, 3) << "the run was too seldom seen at work";
}

// A pseudo terminal whose other side the test holds, drained of what the
// program draws on it.
struct PseudoTerminal {
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
    }
    ~PseudoTerminal() {
        if (master >= 0) close(master);
    }
    termios modes() const {
        termios t{};
        tcgetattr(master, &t);  // the master answers with the terminal's own modes
        return t;
    }
    void drain() const {
        char bytes[4096];
        while (read(master, bytes, sizeof bytes) > 0) {
        }
    }
    int master = -1;
    std::string slave;
};

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

// kwzmaint for node 1 on the board, the terminal its controlling terminal,
// standard input, output and error.
pid_t startOnTerminal(const PseudoTerminal& terminal, const test::stdfs::path& board) {
    const std::vector<std::string> argv = test::programCommand({KWZ_BINARY, "1"});
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int fd = open(terminal.slave.c_str(), O_RDWR);
        if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0 || chdir(board.c_str()) != 0) _exit(126);
        for (int std : {0, 1, 2}) dup2(fd, std);
        close(fd);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// The lock wait reads keys from the terminal during its pauses, with the
// terminal's modes changed: a second signal that ends the run there puts
// them back, or the sysop's shell is left without echo.
TEST(StopSignal, ASecondSignalPutsTheTerminalsModesBack) {
    ScratchDir dir(test::memoryScratchParent());
    const auto board = dir.path() / "board";
    test::makeBoard(board, kShape);
    test::writeBytes(board / "DATA" / "FILELOCK.KWZ", "7\r\n");  // another node's: the run waits
    PseudoTerminal terminal;
    ASSERT_FALSE(terminal.slave.empty());
    const termios before = terminal.modes();
    const pid_t pid = startOnTerminal(terminal, board);

    // Until it is seen stopped in a pause, keys watched (a pause may be of no seconds).
    bool inPause = false;
    for (int look = 0; look < 3000 && !inPause; ++look) {
        terminal.drain();
        if (sameModes(terminal.modes(), before)) {
            test::sleepFor(std::chrono::milliseconds(10));
            continue;
        }
        kill(pid, SIGSTOP);
        inPause = !sameModes(terminal.modes(), before);
        if (!inPause) kill(pid, SIGCONT);
    }
    if (!inPause) kill(pid, SIGKILL);
    ASSERT_TRUE(inPause) << "the run never changed the terminal's modes for a pause";
    kill(pid, SIGINT);
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    test::ProcessResult result;
    for (int look = 0; look < 2000; ++look) {
        terminal.drain();  // nothing it writes on the way out may block it
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        test::sleepFor(std::chrono::milliseconds(10));
    }
    if (result.exitStatus < 0 && result.signal == 0) kill(pid, SIGKILL);

    EXPECT_TRUE(exitedForOneOf(result, SIGINT, SIGTERM))
        << "exit status " << result.exitStatus << ", signal " << result.signal;
    EXPECT_TRUE(sameModes(terminal.modes(), before)) << "the terminal is left as the pause had set it";
}

TEST(StopSignal, ASignalDuringTheLockWaitStopsWithinASecondAndChangesNothing) {
    ScratchDir dir(test::memoryScratchParent());
    const auto board = dir.path() / "board";
    test::makeBoard(board, kShape);
    test::writeBytes(board / "DATA" / "FILELOCK.KWZ", "7\r\n");
    const Tree before = test::snapshot(board);
    test::ProcessOptions options;
    options.workingDir = board;
    const pid_t pid = test::startProcess({KWZ_BINARY, "1"}, options);
    test::sleepFor(std::chrono::milliseconds(1500));
    const auto signalled = Clock::now();
    kill(pid, SIGTERM);
    const test::ProcessResult result = test::waitForProcess(pid, std::chrono::seconds(20));
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(1)) << "a pause of the wait is cut short";
    Tree after = test::snapshot(board);
    EXPECT_EQ(test::treeDifference(after, before), "");
}

// A FIFO filled to the brim, both of its ends held: a run whose standard
// error it is blocks at the first line it writes there, and stays blocked.
struct FullPipe {
    explicit FullPipe(const test::stdfs::path& where) : path(where) {
        if (mkfifo(path.c_str(), 0600) != 0) return;
        fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
        const std::string page(4096, 'x');
        while (fd >= 0 && write(fd, page.data(), page.size()) > 0) {
        }
        while (fd >= 0 && write(fd, "x", 1) > 0) {
        }
    }
    ~FullPipe() {
        if (fd >= 0) close(fd);
    }
    test::stdfs::path path;
    int fd = -1;
};

// Whether the process came to wait in a write to a pipe (it never leaves
// it by itself); false when it ended first.
bool blockedInAPipeWrite(pid_t pid) {
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    for (int look = 0; look < 12000; ++look) {
        std::ifstream in(wchan);
        std::string where;
        std::getline(in, where);
        if (where.find("pipe_write") != std::string::npos) return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        test::sleepFor(std::chrono::milliseconds(10));
    }
    return false;
}

// What a run that stopped right after writing its compaction journal
// leaves, the lock it kept included: made in memory, written to disk.
void writeBoardWithAPendingJournal(const test::stdfs::path& board) {
    test::CompactionBoard memory;
    memory.putPattern("kdkk");
    memory.putUsers({"SYSOP"});
    memory.fs.injectFault({FsOp::Rename, "", EIO, 0, -1});
    EXPECT_THROW(compactQuestions(memory.run), RunError);
    memory.files.closeAllChannels();
    memory.fs.clearFaults();
    ASSERT_TRUE(compactionPending(memory.run));
    for (const auto& [path, bytes] : memory.fs.files()) {
        if (path.rfind("/board/", 0) != 0) continue;
        const auto file = board / path.substr(std::string("/board/").size());
        test::stdfs::create_directories(file.parent_path());
        test::writeBytes(file, bytes);
    }
    test::writeBytes(board / "syspaths.cfg", test::pathsFile("DATA", "MENUS"));
    test::writeBytes(board / "DATA" / "FILELOCK.KWZ", "1\r\n");
}

// A question file that ends in part of a record: the run warns of it once
// it holds the lock, before the compaction writes any journal.
void writeBoardThatWarnsBeforeTheCompaction(const test::stdfs::path& board) {
    test::makeBoard(board, BoardShape{.questions = 12, .deletedEvery = 3, .slots = 40, .users = 20, .seed = 5});
    std::ofstream(board / "DATA" / "KWZVOTE.QTN", std::ios::binary | std::ios::app) << "part";
}

// A second signal ends the run at once, wherever it stands (here: stuck
// writing a warning to a pipe no one reads, as a cron job's can be). The
// door must not stay locked out for that: the run's own lock goes with the
// process, unless a compaction journal is on disk, which the next run of
// this node must finish before any node works on the board again.
TEST(StopSignal, ASecondSignalKeepsTheLockOnlyWhileAJournalWaits) {
    struct Case {
        const char* name;
        std::function<void(const test::stdfs::path&)> write;
        bool journal;
    };
    const Case cases[] = {
        {"no journal", writeBoardThatWarnsBeforeTheCompaction, false},
        {"a journal pending", writeBoardWithAPendingJournal, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir(test::memoryScratchParent());
        const auto pristine = dir.path() / "pristine";
        c.write(pristine);
        if (HasFailure()) return;
        const auto reference = dir.path() / "reference";
        test::stdfs::copy(pristine, reference, test::stdfs::copy_options::recursive);
        ASSERT_EQ(test::runKwzmaint(reference, {"1"}, dir.path()).exitStatus, 0);
        const Tree expected = test::snapshot(reference);

        const auto board = dir.path() / "board";
        test::stdfs::copy(pristine, board, test::stdfs::copy_options::recursive);
        FullPipe errors(dir.path() / "errors");
        ASSERT_GE(errors.fd, 0);
        test::ProcessOptions options;
        options.workingDir = board;
        options.errPath = errors.path;
        const pid_t pid = test::startProcess({KWZ_BINARY, "--quiet", "1"}, options);
        if (!blockedInAPipeWrite(pid)) {
            kill(pid, SIGKILL);
            (void)test::waitForProcess(pid, std::chrono::seconds(20));
            FAIL() << "the run never came to write its warning";
        }
        kill(pid, SIGSTOP);
        EXPECT_EQ(test::readBytes(board / "DATA" / "FILELOCK.KWZ"), "1\r\n") << "the run holds its lock";
        EXPECT_EQ(journalOnDisk(board), c.journal);
        kill(pid, SIGINT);
        kill(pid, SIGTERM);
        kill(pid, SIGCONT);
        const test::ProcessResult result = test::waitForProcess(pid, std::chrono::seconds(20));
        ASSERT_FALSE(result.hung) << "two signals did not end the run";
        EXPECT_TRUE(exitedForOneOf(result, SIGINT, SIGTERM)) << "exit status " << result.exitStatus;

        EXPECT_EQ(journalOnDisk(board), c.journal);
        EXPECT_EQ(test::stdfs::exists(board / "DATA" / "FILELOCK.KWZ"), c.journal)
            << (c.journal ? "a journal waits, yet the lock is gone" : "no journal waits, yet the door is locked out");
        EXPECT_EQ(test::runKwzmaint(board, {"1"}, dir.path()).exitStatus, 0);
        EXPECT_EQ(test::treeDifference(test::snapshot(board), expected), "");
    }
}

}  // namespace
}  // namespace kwz
