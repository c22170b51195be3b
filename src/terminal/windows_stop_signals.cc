#include "terminal/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace kwz {

namespace {

// Windows' console events, as the POSIX signals they stand for: Ctrl-C and
// Ctrl-Break as SIGINT, a closed console as SIGHUP, a log-off or shutdown
// as SIGTERM. The handler runs on a thread of its own, so atomics.
std::atomic<int> pendingSignal{0};
std::atomic<bool> handlersInstalled{false};

int signalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: return SIGINT;
        case CTRL_CLOSE_EVENT: return 1;  // SIGHUP's number
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: return SIGTERM;
        default: return 0;
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    const int signal = signalOf(event);
    if (signal == 0) return FALSE;
    int none = 0;
    if (pendingSignal.compare_exchange_strong(none, signal)) {
        // A closed console ends the process when this returns: wait a
        // little for the run's next safe point (Windows allows some seconds).
        if (event == CTRL_CLOSE_EVENT) ::Sleep(4000);
        return TRUE;
    }
    // Asked twice: no safe point is waited for. The console keeps its modes:
    // the run never changes them on Windows.
    ::ExitProcess(static_cast<UINT>(exitStatusForSignal(signal)));
}

}  // namespace

void StopSignals::install() {
    if (handlersInstalled.exchange(true)) return;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool StopSignals::installed() { return handlersInstalled; }

bool StopSignals::handles(int signal) { return installed() && (signal == SIGINT || signal == SIGTERM || signal == 1); }

int StopSignals::pending() { return pendingSignal; }

// The console's modes are never changed on Windows: nothing to put back.
void StopSignals::keepTerminalModes(int, const termios&) {}

void StopSignals::forgetTerminalModes() {}

}  // namespace kwz
