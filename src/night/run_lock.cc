/*
 * Takes, refreshes and gives up a board's run lock, a small text file of name=value lines that is
 * created exclusively. tryTake makes the file or, finding one, reads it and judges whether its run
 * has ended. A waiting run must ask again through the same object, which remembers the text it saw
 * and since when. Once the lock is held, keepFresh rewrites it with a higher count and release
 * removes it, both after reading it back to see that it still names this run.
 */
#include "night/run_lock.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <vector>

#include "format/error_codes.h"
#include "format/run_error.h"

namespace kwz {

namespace {

constexpr std::size_t kMaxLockBytes = 4096;

// UTC to the second. The text is more than display: stillOurs compares it to tell this run from
// another with the same process id.
std::string isoTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Gives the rest of the first line that starts with name=, or none. The result is a view into
// text, so text must outlive it. Lines ending in LF or CR LF read the same, and a line without the
// key, such as the heading, is passed over.
std::optional<std::string_view> field(std::string_view text, std::string_view name) {
    const std::string key = std::string(name) + "=";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, key.size()) == key) return line.substr(key.size());
        at = end + 1;
    }
    return std::nullopt;
}

// The whole text must be the number: an empty text, "42x" or a value out of Number's range gives
// false. Leading zeros are accepted, so the padded count reads back.
template <class Number>
bool number(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string runLockName(const RunContext& ctx) { return ctx.dataDir + "KWZRUN.LCK"; }

std::optional<RunLockHolder> parseRunLock(std::string_view text) {
    RunLockHolder holder;
    const auto host = field(text, "host");
    const auto process = field(text, "process");
    const auto node = field(text, "node");
    const auto started = field(text, "started");
    const auto refreshed = field(text, "refreshed");
    // All five fields are required, so a lock seen while only half written gives no holder at all,
    // not one with blanks in it.
    if (!host || !process || !node || !started || !refreshed) return std::nullopt;
    if (!number(*process, holder.processId) || !number(*node, holder.node) || !number(*refreshed, holder.refreshed))
        return std::nullopt;
    holder.host = *host;
    holder.started = *started;
    return holder;
}

std::string runLockText(const RunLockHolder& holder) {
    // The count has a fixed width, so a rewrite in place never leaves a tail behind.
    char refreshed[24];
    // Twenty digits hold the largest 64-bit count and fit the buffer with the ending zero; 7 is
    // written as nineteen zeros and a 7.
    std::snprintf(refreshed, sizeof refreshed, "%020llu", static_cast<unsigned long long>(holder.refreshed));
    return "kwzmaint run lock\r\nhost=" + holder.host + "\r\nprocess=" + std::to_string(holder.processId) +
           "\r\nnode=" + std::to_string(holder.node) + "\r\nstarted=" + holder.started + "\r\nrefreshed=" + refreshed +
           "\r\n";
}

std::string describeRunLock(const RunLockHolder& holder) {
    return "node " + std::to_string(holder.node) + ", process " + std::to_string(holder.processId) + " on " +
           holder.host + ", started " + holder.started;
}

std::optional<std::string> readRunLock(RunContext& ctx) {
    FileSystem& fs = ctx.files.fileSystem();
    const std::string path = ctx.files.resolve(runLockName(ctx)).hostPath;
    auto opened = fs.open(path, OpenAccess::Read, false);
    if (opened.error == ENOENT) return std::nullopt;
    if (!opened.ok())
        throw RunError(code::kPathAccessError, "open", runLockName(ctx), path, fs.errorText(opened.error));
    std::vector<std::uint8_t> bytes(kMaxLockBytes);
    const auto read = fs.readAt(opened.value, 0, bytes);
    (void)fs.close(opened.value);  // read only: the bytes are what counts
    if (!read.ok()) throw RunError(code::kPathAccessError, "read", runLockName(ctx), path, fs.errorText(read.error));
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(read.value));
}

RunLockState judgeRunLock(const std::optional<RunLockHolder>& holder, HostProcesses& processes) {
    if (!holder) return RunLockState::Unreadable;
    // A process id means something only on the machine that gave it, so a lock naming another host
    // is Live here however old it is. One bearing this process's own id is Live too.
    if (holder->host == processes.hostName() && holder->processId != processes.processId() &&
        !processes.running(holder->processId))
        return RunLockState::EndedOnThisHost;
    return RunLockState::Live;
}

RunLock::RunLock(RunContext& ctx, Clock& clock, HostProcesses& processes)
    : ctx_(ctx), clock_(clock), processes_(processes) {}

std::string RunLock::hostPath() const { return ctx_.files.resolve(runLockName(ctx_)).hostPath; }

RunLock::Attempt RunLock::tryTake() {
    if (held_) return Attempt::Taken;
    // Filled on the first try, so started stays the same however often a waiting run asks again.
    if (own_.host.empty()) {
        own_ = {processes_.hostName(), processes_.processId(), ctx_.nodeNumber, isoTime(clock_.wallNow()), 0};
    }
    if (create()) return Attempt::Taken;
    const auto text = readRunLock(ctx_);
    if (!text) return create() ? Attempt::Taken : Attempt::HeldByAnotherRun;  // gone meanwhile
    holder_ = parseRunLock(*text);
    if (!stale(*text)) return Attempt::HeldByAnotherRun;
    // Left by a run that has ended: removed only while it is still that lock.
    if (readRunLock(ctx_) != text) return Attempt::HeldByAnotherRun;
    FileSystem& fs = ctx_.files.fileSystem();
    // ENOENT is no failure: another run removed the file first, and the exclusive create below
    // decides between the two.
    if (int error = fs.remove(hostPath()); error != 0 && error != ENOENT) {
        throw RunError(code::kPathAccessError, "delete", runLockName(ctx_), hostPath(), fs.errorText(error));
    }
    ctx_.observer.onWarning("run-lock-taken-over",
                            hostPath() + " was left by a run that has ended (" +
                                (holder_ ? describeRunLock(*holder_) : std::string("unreadable")) + "): taken over");
    return create() ? Attempt::Taken : Attempt::HeldByAnotherRun;
}

// A lock this machine's own ended process made, or one nobody has kept
// fresh for kRunLockStale by this run's clock (the other machine's clock
// may be anything).
bool RunLock::stale(const std::string& text) {
    if (judgeRunLock(holder_, processes_) == RunLockState::EndedOnThisHost) return true;
    const auto now = clock_.now();
    // Any change of the text, if only a higher count, starts the wait again, so a first look never
    // finds a lock stale by time. The same text first seen at minute 0 still counts as held at
    // minute 9 and is stale from minute 10. An unreadable lock can go stale only this way.
    if (!watchedText_ || text != *watchedText_) {
        watchedText_ = text;
        watchedSince_ = now;
        return false;
    }
    return now - watchedSince_ >= kRunLockStale;
}

bool RunLock::create() {
    FileSystem& fs = ctx_.files.fileSystem();
    const std::string path = hostPath();
    auto made = fs.createNew(path);
    // Only an existing file means that another run has the lock; any other failure ends in a
    // RunError, since waiting would not cure it.
    if (made.error == EEXIST) return false;
    if (!made.ok()) throw RunError(code::kPathAccessError, "open", runLockName(ctx_), path, fs.errorText(made.error));
    const bool written = writeLock(made.value);
    const int closed = fs.close(made.value);
    // A lock not wholly written and closed is removed again, so that it does not keep other runs
    // waiting until it goes stale.
    if (!written || closed != 0) {
        (void)fs.remove(path);  // this run's own, a moment old
        throw RunError(code::kPathAccessError, "write", runLockName(ctx_), path, fs.errorText(closed ? closed : EIO));
    }
    held_ = true;
    lastRefresh_ = clock_.now();
    return true;
}

bool RunLock::writeLock(FileSystem::Handle handle) {
    FileSystem& fs = ctx_.files.fileSystem();
    const std::string text = runLockText(own_);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto written = fs.writeAt(handle, 0, bytes);
    return written.ok() && written.value == bytes.size() && fs.sync(handle) == 0;
}

// The count is left out of the comparison, as only the other three values identify the run. A lock
// that is missing, unreadable or cannot be opened counts as lost, so the callers leave the file
// alone.
bool RunLock::stillOurs() {
    try {
        const auto text = readRunLock(ctx_);
        if (!text) return false;
        const auto holder = parseRunLock(*text);
        return holder && holder->host == own_.host && holder->processId == own_.processId &&
               holder->started == own_.started;
    } catch (const RunError&) {
        return false;
    }
}

void RunLock::keepFresh() {
    if (!held_ || clock_.now() - lastRefresh_ < kRunLockRefresh) return;
    // Set before the file is touched, so after a failed refresh the next attempt comes 30 seconds
    // later, not at every call.
    lastRefresh_ = clock_.now();
    if (!stillOurs()) {
        // From here keepFresh and release do nothing, so the lock of the run that may have taken
        // over is neither rewritten nor removed.
        held_ = false;
        ctx_.observer.onWarning("run-lock-lost",
                                hostPath() + " is no longer this run's: another run may be working on the board");
        return;
    }
    ++own_.refreshed;
    FileSystem& fs = ctx_.files.fileSystem();
    auto opened = fs.open(hostPath(), OpenAccess::Write, false);
    if (!opened.ok()) return;  // kept fresh at the next safe point, or taken as stale long after
    (void)writeLock(opened.value);
    (void)fs.close(opened.value);
}

void RunLock::release() {
    if (!held_) return;
    // Cleared first, so a second call does nothing, whatever becomes of the removal.
    held_ = false;
    if (!stillOurs()) return;
    FileSystem& fs = ctx_.files.fileSystem();
    try {
        if (int error = fs.remove(hostPath()); error != 0 && error != ENOENT) {
            ctx_.observer.onWarning("run-lock-not-removed", "cannot remove " + hostPath() + " (" + fs.errorText(error) +
                                                                "): the next run takes it over once it is stale");
        }
    } catch (const RunError&) {
    }
}

}  // namespace kwz
