#include "terminal/stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace kwz {

namespace {

constexpr std::array kStopSignals{SIGTERM, SIGINT, SIGHUP};

// Only what a handler may touch: lock-free atomics of the process, and
// buffers that an atomic flag publishes.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
std::atomic<int> pendingSignal{0};
std::atomic<bool> handlersInstalled{false};
std::atomic<int> terminalFd{-1};
termios terminalModes{};
pthread_t runThread{};

// The run's own lock, for a hard stop to remove.
constexpr std::size_t kPathRoom = 4096;
constexpr std::size_t kMostJournalPaths = 8;
struct OwnLock {
    char lockPath[kPathRoom];
    char lockText[32];
    std::size_t lockTextSize;
    char journalPaths[kMostJournalPaths][kPathRoom];
    std::size_t journalCount;
};
OwnLock ownLock{};
std::atomic<bool> ownLockKnown{false};

bool copyInto(char* to, std::size_t room, const std::string& text) {
    if (text.size() >= room || text.find('\0') != std::string::npos) return false;
    std::memcpy(to, text.c_str(), text.size() + 1);
    return true;
}

// Anything but a sure "no such file" counts as there.
bool mayExist(const char* path) {
    struct stat facts;
    return ::lstat(path, &facts) == 0 || errno != ENOENT;
}

bool holdsOwnLockText() {
    const int fd = ::open(ownLock.lockPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char bytes[sizeof ownLock.lockText + 1];
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    if (got != static_cast<ssize_t>(ownLock.lockTextSize)) return false;
    for (std::size_t i = 0; i < ownLock.lockTextSize; ++i) {
        if (bytes[i] != ownLock.lockText[i]) return false;
    }
    return true;
}

// Runs on the run's thread (see onStopSignal), so no step of the run can
// write a journal or give the lock up between these looks and the unlink.
void removeOwnLockUnlessJournal() {
    if (!ownLockKnown) return;
    for (std::size_t i = 0; i < ownLock.journalCount; ++i) {
        if (mayExist(ownLock.journalPaths[i])) return;
    }
    if (holdsOwnLockText()) ::unlink(ownLock.lockPath);
}

void onStopSignal(int signal) {
    // Threads the run starts keep these signals away; one from elsewhere
    // hands it on, so the handler always interrupts the run itself.
    if (!::pthread_equal(::pthread_self(), runThread)) {
        (void)::pthread_kill(runThread, signal);
        return;
    }
    int none = 0;
    if (pendingSignal.compare_exchange_strong(none, signal)) return;
    // Asked twice: no safe point is waited for.
    const int fd = terminalFd;
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &terminalModes);
    removeOwnLockUnlessJournal();
    ::_exit(exitStatusForSignal(signal));
}

}  // namespace

void StopSignals::install() {
    if (handlersInstalled) return;
    runThread = ::pthread_self();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    // No SA_RESTART: a pause in poll or nanosleep returns at once, to the next safe point.
    for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
    handlersInstalled = true;
}

bool StopSignals::installed() { return handlersInstalled; }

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

void StopSignals::removeLockOnHardStop(const std::string& lockPath, const std::string& lockText,
                                       const std::vector<std::string>& journalPaths) {
    ownLockKnown = false;  // never half-written paths for a handler that comes in between
    if (journalPaths.size() > kMostJournalPaths || !copyInto(ownLock.lockPath, kPathRoom, lockPath) ||
        !copyInto(ownLock.lockText, sizeof ownLock.lockText, lockText))
        return;  // cannot be told safely: kept, as a kill keeps it
    ownLock.lockTextSize = lockText.size();
    for (std::size_t i = 0; i < journalPaths.size(); ++i) {
        if (!copyInto(ownLock.journalPaths[i], kPathRoom, journalPaths[i])) return;
    }
    ownLock.journalCount = journalPaths.size();
    ownLockKnown = true;
}

void StopSignals::keepLockOnHardStop() { ownLockKnown = false; }

}  // namespace kwz
