#include "terminal/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/windows_wide_text.h"

namespace kwz {

namespace {

// Windows' console events, as the POSIX signals they stand for: Ctrl-C and
// Ctrl-Break as SIGINT, a closed console as SIGHUP, a log-off or shutdown
// as SIGTERM. The handler runs on a thread of its own, so atomics.
std::atomic<int> pendingSignal{0};
std::atomic<bool> handlersInstalled{false};

// The run's own lock, for a hard stop to remove.
struct OwnLock {
    std::wstring lockPath;
    std::string lockText;
    std::vector<std::wstring> journalPaths;
};
std::mutex ownLockMutex;
std::optional<OwnLock> ownLock;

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

// Anything but a sure "no such file" counts as there.
bool mayExist(const std::wstring& path) {
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool anyJournal(const OwnLock& lock) {
    for (const auto& path : lock.journalPaths) {
        if (mayExist(path)) return true;
    }
    return false;
}

bool holdsOwnLockText(const OwnLock& lock) {
    HANDLE file = ::CreateFileW(lock.lockPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char bytes[64];
    DWORD got = 0;
    const BOOL read = ::ReadFile(file, bytes, sizeof bytes, &got, nullptr);
    ::CloseHandle(file);
    return read && got == lock.lockText.size() && lock.lockText.compare(0, got, bytes, got) == 0;
}

void putLockBack(const OwnLock& lock) {
    HANDLE file =
        ::CreateFileW(lock.lockPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    (void)::WriteFile(file, lock.lockText.data(), static_cast<DWORD>(lock.lockText.size()), &written, nullptr);
    ::FlushFileBuffers(file);
    ::CloseHandle(file);
}

// The run goes on beside this thread until the process ends: a journal it
// writes after the first look finds its lock put back.
void removeOwnLockUnlessJournal() {
    const std::lock_guard<std::mutex> guard(ownLockMutex);
    if (!ownLock || anyJournal(*ownLock) || !holdsOwnLockText(*ownLock)) return;
    if (!::DeleteFileW(ownLock->lockPath.c_str())) return;
    if (anyJournal(*ownLock)) putLockBack(*ownLock);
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
    removeOwnLockUnlessJournal();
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

void StopSignals::removeLockOnHardStop(const std::string& lockPath, const std::string& lockText,
                                       const std::vector<std::string>& journalPaths) {
    OwnLock lock{widen(lockPath), lockText, {}};
    for (const auto& path : journalPaths) lock.journalPaths.push_back(widen(path));
    const std::lock_guard<std::mutex> guard(ownLockMutex);
    ownLock = std::move(lock);
}

void StopSignals::keepLockOnHardStop() {
    const std::lock_guard<std::mutex> guard(ownLockMutex);
    ownLock.reset();
}

}  // namespace kwz
