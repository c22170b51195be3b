#include "terminal/stop_signals.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace kwz {

namespace {

constexpr std::array kStopSignals{SIGTERM, SIGINT, SIGHUP};

// Only what a handler may touch: lock-free atomics of the process.
volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t handlersInstalled = 0;
volatile std::sig_atomic_t terminalFd = -1;
termios terminalModes{};

void onStopSignal(int signal) {
    if (pendingSignal == 0) {
        pendingSignal = signal;
        return;
    }
    // Asked twice: no safe point is waited for.
    if (terminalFd >= 0) ::tcsetattr(terminalFd, TCSANOW, &terminalModes);
    ::_exit(exitStatusForSignal(signal));
}

}  // namespace

void StopSignals::install() {
    if (handlersInstalled) return;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    // No SA_RESTART: a pause in poll or nanosleep returns at once, to the next safe point.
    for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
    handlersInstalled = 1;
}

bool StopSignals::installed() { return handlersInstalled != 0; }

bool StopSignals::handles(int signal) {
    if (!installed()) return false;
    for (int ours : kStopSignals)
        if (ours == signal) return true;
    return false;
}

int StopSignals::pending() { return pendingSignal; }

void StopSignals::keepTerminalModes(int fd, const termios& modes) {
    terminalFd = -1;  // never half-written modes for a handler that comes in between
    terminalModes = modes;
    terminalFd = fd;
}

void StopSignals::forgetTerminalModes() { terminalFd = -1; }

}  // namespace kwz
