#include "terminal/system_clock.h"

#include "terminal/stop_signals.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace kwz {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool isForegroundTerminal(int fd) {
    // A background job that touched the terminal modes would be stopped by SIGTTOU.
    return ::isatty(fd) == 1 && ::tcgetpgrp(fd) == ::getpgrp();
}

// The modes to put back if a signal ends the process during a pause, so a
// Ctrl-C does not leave the sysop's terminal without echo.
constexpr std::array kRestoringSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
int watchedFd = -1;
termios savedModes{};
std::array<struct sigaction, kRestoringSignals.size()> previousActions{};

std::size_t signalIndex(int signal) {
    std::size_t i = 0;
    while (i + 1 < kRestoringSignals.size() && kRestoringSignals[i] != signal) ++i;
    return i;
}

void restoreAndResignal(int signal) {
    StopSignals::forgetTerminalModes();
    ::tcsetattr(watchedFd, TCSANOW, &savedModes);
    ::sigaction(signal, &previousActions[signalIndex(signal)], nullptr);
    ::raise(signal);  // delivered to the previous handling once this handler returns
}

// Non-canonical, silent input for the length of one pause; the terminal's
// modes and the signal handling are put back however the pause ends.
class KeyboardWatch {
public:
    explicit KeyboardWatch(int fd) : active_(::tcgetattr(fd, &savedModes) == 0) {
        if (!active_) return;
        watchedFd = fd;
        StopSignals::keepTerminalModes(fd, savedModes);
        installSignalHandlers();
        termios raw = savedModes;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = ::tcsetattr(fd, TCSANOW, &raw) == 0;
    }
    ~KeyboardWatch() {
        if (watchedFd < 0) return;
        ::tcsetattr(watchedFd, TCSANOW, &savedModes);
        StopSignals::forgetTerminalModes();
        restoreSignalHandlers();
        watchedFd = -1;
    }
    KeyboardWatch(const KeyboardWatch&) = delete;
    KeyboardWatch& operator=(const KeyboardWatch&) = delete;

    bool active() const { return active_; }

private:
    static void installSignalHandlers() {
        struct sigaction action {};
        action.sa_handler = restoreAndResignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
            // A signal that asks the run to stop is left to that handler: it
            // puts the modes back itself if it must end the process.
            if (StopSignals::handles(kRestoringSignals[i])) continue;
            ::sigaction(kRestoringSignals[i], &action, &previousActions[i]);
        }
    }
    static void restoreSignalHandlers() {
        for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
            if (StopSignals::handles(kRestoringSignals[i])) continue;
            ::sigaction(kRestoringSignals[i], &previousActions[i], nullptr);
        }
    }

    bool active_;
};

int millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Takes the key (an arrow key's whole sequence too), so it cannot cut the
// next pause short as well; false when nothing could be read (a hang-up).
bool consumeKey(int fd) {
    std::array<char, 64> bytes{};
    return ::read(fd, bytes.data(), bytes.size()) > 0;
}

// Sleeps until the deadline, or until a signal has asked the run to stop.
void sleepUntil(SteadyClock::time_point deadline) {
    for (int timeout = millisecondsUntil(deadline); timeout > 0; timeout = millisecondsUntil(deadline)) {
        if (::poll(nullptr, 0, timeout) < 0 && errno == EINTR && StopSignals::pending()) return;
    }
}

bool waitForKey(int fd, SteadyClock::time_point deadline) {
    for (;;) {
        const int timeout = millisecondsUntil(deadline);
        if (timeout == 0) return false;
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, timeout);
        if (ready < 0 && errno == EINTR) {
            if (StopSignals::pending()) return false;  // the run stops at once
            continue;
        }
        if (ready == 0) continue;
        if (ready > 0 && (watched.revents & POLLIN) != 0 && consumeKey(fd)) return true;
        // An error or a hang-up: no key can come, so the pause just runs out.
        sleepUntil(deadline);
        return false;
    }
}

}  // namespace

SystemClock::SystemClock(int keyboardFd) : keyboardFd_(keyboardFd) {}

SystemClock::TimePoint SystemClock::now() { return SteadyClock::now(); }

bool SystemClock::pause(int seconds) {
    if (seconds <= 0 || StopSignals::pending()) return false;
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::seconds(seconds);
    if (isForegroundTerminal(keyboardFd_)) {
        KeyboardWatch watch(keyboardFd_);
        if (watch.active()) return waitForKey(keyboardFd_, deadline);
    }
    sleepUntil(deadline);
    return false;
}

}  // namespace kwz
