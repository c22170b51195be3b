/*
 * Runs SystemClock::pause against real descriptors: a pipe, and pseudo-terminals whose master side
 * the test holds. The terminal tests fork, because the clock needs a process with its own session
 * and controlling terminal; the child reports through its exit status, as gtest failures there
 * would not reach the parent. Where a key or signal must arrive during the pause, the parent first
 * waits for canonical mode to go off.
 */
#include "terminal/system_clock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace kwz {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the test plays the keyboard on the master side.
struct PseudoTerminal {
    PseudoTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The name stays empty unless all three calls succeed, which is what ok() tests.
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slaveName = ::ptsname(master);
    }
    ~PseudoTerminal() {
        if (master >= 0) ::close(master);
    }
    bool ok() const { return master >= 0 && !slaveName.empty(); }

    // The terminal's modes as the process on the other side has set them.
    termios modes() const {
        termios t{};
        // Modes belong to the terminal, not to a descriptor, so a fresh open sees what the child
        // set. O_NOCTTY keeps the test process from gaining a controlling terminal.
        const int fd = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        ::tcgetattr(fd, &t);
        ::close(fd);
        return t;
    }
    bool canonical() const { return (modes().c_lflag & ICANON) != 0; }

    // Waits (bounded) until the other side has switched to key-by-key input.
    bool waitUntilWatched() const {
        // At most 1000 sleeps of 10 ms, so a child that never switches fails the test after about
        // ten seconds.
        for (int i = 0; i < 1000 && canonical(); ++i) std::this_thread::sleep_for(10ms);
        return !canonical();
    }

    int master = -1;
    std::string slaveName;
};

// In a child: a new session whose controlling terminal is the slave.
int becomeTerminalSessionLeader(const PseudoTerminal& terminal) {
    ::setsid();
    // The setsid() above must come first: TIOCSCTTY needs a session leader that has no controlling
    // terminal yet.
    const int fd = ::open(terminal.slaveName.c_str(), O_RDWR);
    ::ioctl(fd, TIOCSCTTY, 0);
    return fd;
}

bool restored(const termios& before, int fd) {
    termios after{};
    ::tcgetattr(fd, &after);
    return after.c_lflag == before.c_lflag && after.c_cc[VMIN] == before.c_cc[VMIN];
}

int exitStatusOf(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which no exit code used here can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SystemClockTest, NoPauseForZeroSeconds) {
    SystemClock clock;
    EXPECT_FALSE(clock.pause(0));
    EXPECT_FALSE(clock.pause(-3));
}

TEST(SystemClockTest, InputThatIsNoTerminalIsNeverRead) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
    SystemClock clock(pipeEnds[0]);

    // A byte is already waiting, yet the pause must run out uncut; the read below shows that the
    // byte stayed in the pipe.
    EXPECT_FALSE(clock.pause(1));

    char byte = 0;
    EXPECT_EQ(::read(pipeEnds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(SystemClockTest, KeyPressAtTheTerminalEndsThePauseAndIsTaken) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = becomeTerminalSessionLeader(terminal);
        termios before{};
        ::tcgetattr(fd, &before);
        SystemClock clock(fd);
        const bool cut = clock.pause(30);
        pollfd pending{fd, POLLIN, 0};
        // The zero timeout only asks whether input is waiting now, so a key that was seen but not
        // consumed shows up.
        const bool keyLeft = ::poll(&pending, 1, 0) > 0;
        ::_exit(!cut ? 1 : !restored(before, fd) ? 2 : keyLeft ? 3 : 0);
    }
    ASSERT_TRUE(terminal.waitUntilWatched());
    EXPECT_EQ(::write(terminal.master, "k", 1), 1);
    // 1: the key did not end the pause; 2: modes not restored; 3: key left unread.
    EXPECT_EQ(exitStatusOf(child), 0);
}

TEST(SystemClockTest, SignalDuringAPauseRestoresTheTerminal) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = becomeTerminalSessionLeader(terminal);
        SystemClock clock(fd);
        clock.pause(30);
        ::_exit(0);
    }
    ASSERT_TRUE(terminal.waitUntilWatched());
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the signal still ends the process";
    // Read after waitpid, so these are the modes the dead child left behind.
    const termios modes = terminal.modes();
    EXPECT_NE(modes.c_lflag & ICANON, 0u);
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
}

TEST(SystemClockTest, BackgroundJobLeavesTheTerminalAlone) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    ASSERT_EQ(::write(terminal.master, "k", 1), 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = becomeTerminalSessionLeader(terminal);
        // The session leader stays in the foreground group and only its child moves out of it.
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);  // not the terminal's foreground group
            termios before{};
            ::tcgetattr(fd, &before);
            SystemClock clock(fd);
            const bool cut = clock.pause(1);
            ::_exit(cut ? 1 : !restored(before, fd) ? 2 : 0);
        }
        int status = 0;
        ::waitpid(job, &status, WUNTRACED);
        // WUNTRACED makes waitpid return for a stopped job as well; without it this child would
        // wait forever.
        if (WIFSTOPPED(status)) {  // stopped by SIGTTOU: it touched the terminal
            ::kill(job, SIGKILL);
            ::_exit(4);
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
    }
    // 1: a key ended the pause; 2: modes changed; 4: the job was stopped.
    EXPECT_EQ(exitStatusOf(child), 0);
}

}  // namespace
}  // namespace kwz
