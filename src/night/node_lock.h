#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/clock.h"
#include "files/host_process.h"
#include "night/lock_spellings.h"
#include "night/run_lock.h"
#include "night/run_stop.h"
#include "questions/run_context.h"

namespace kwz {

// The 24-bit generator of the wait's pauses; starts at 327680 every run.
class LockRandom {
public:
    float nextRandom();

private:
    std::uint32_t state_ = 327680;
};

// A draw of nextRandom as the whole seconds of one pause: 4r, halves to even (0 to 4).
int pauseSeconds(float r);

// dataDir + FILELOCK.KWZ.
std::string lockFileName(const RunContext& ctx);
// dataDir + KWZLhhhh.TMP (hhhh: the node number in hex), where this node
// writes its lock in full before the lock's own name appears.
std::string lockCandidateName(const RunContext& ctx);
// The lock's contents as the door writes them: the node number in decimal, CR LF.
std::string lockText(std::int16_t node);

// "2 hours 5 minutes", "40 seconds": a duration in its two largest units.
std::string spokenDuration(std::chrono::seconds duration);

// Thrown when another node holds the lock longer than --lock-timeout. Its
// text names the lock's host path, the holder and what to do when that node is down.
class LockTimeout : public std::runtime_error {
public:
    // unchangedFor: how long since FILELOCK.KWZ was last written, when known.
    LockTimeout(std::int16_t holder, std::chrono::seconds waited, const std::string& lockHostPath,
                std::optional<std::chrono::seconds> unchangedFor = std::nullopt);
    // Another kwzmaint run kept the board; holder is the node in FILELOCK.KWZ then, if any.
    static LockTimeout byAnotherRun(std::int16_t holder, std::chrono::seconds waited);
    std::int16_t holder() const { return holder_; }

private:
    LockTimeout(std::int16_t holder, const std::string& message);
    std::int16_t holder_;
};

// How long an empty FILELOCK.KWZ, counted from its modification time, may
// be a node's lock that the node has created and not yet written its
// number into. A door slower than this works beside the run.
inline constexpr std::chrono::seconds kEmptyLockGrace{6};

// Where this run's own lock lies while it holds it, for an end of the
// process that no step of the run sees (a second stop signal): the lock
// goes with the process unless a compaction journal is on disk.
struct OwnLockFiles {
    std::string lockPath;                   // FILELOCK.KWZ on the host, as the run holds it
    std::string lockText;                   // what the run wrote into it
    std::vector<std::string> journalPaths;  // the compaction's journals on the host, in each spelling they may take
};
// Told the files when the run comes to hold its own lock, and nullptr once it no longer does.
using OwnLockNotice = std::function<void(const OwnLockFiles*)>;

struct LockOptions {
    std::optional<std::chrono::seconds> timeout;  // none: wait as long as it takes
    StopCheck stop{};                             // asked after every pause of the waits
    HostProcesses* processes = nullptr;           // for the run lock of a share; none: this machine's
    OwnLockNotice ownLockHeld{};
};

// The door's lock file FILELOCK.KWZ in dataDir: the wait for it, holding it
// while the run works, and its removal.
//
// Only a lock holding this node's number is ever removed. A lock that holds
// another number at the end of the run belongs to a node that took it while
// the run worked; it is left in place and reported through onWarning.
//
// Between kwzmaint runs of one board the number in FILELOCK.KWZ proves
// nothing (a cron job and a sysop may start the same node's run): the first
// wait also takes the host's lock on dataDir (FileSystem::lockDirectory),
// held until this object ends and released by the host if the process dies.
// Only while it is held is a lock holding this node's number a leftover.
// Where the data directory is not on this machine's own disk that lock
// holds within one mount only, so the run also takes the run lock
// KWZRUN.LCK (RunLock), which the file server keeps to one run.
class NodeLock {
public:
    NodeLock(RunContext& ctx, Clock& clock, LockOptions options = {});
    ~NodeLock();
    NodeLock(const NodeLock&) = delete;
    NodeLock& operator=(const NodeLock&) = delete;

    // Returns once no other run holds the board and no other node the lock.
    // A lock holding this node's number is a leftover: the run takes it over
    // in place (never a moment without FILELOCK.KWZ) and holds it from then on.
    // LockTimeout when another node holds it longer than options.timeout.
    void waitForLock();
    void closeAllAndWaitForLock();
    // Creates FILELOCK.KWZ holding nodeNumber, fully written before its name
    // appears, and checks it is ours; waits again while another node has it.
    void takeLock();
    // End of a run: removes the lock when it holds this node's number.
    void releaseLock();
    // After a fatal error: keeps the lock while a compaction is half done, else releases it.
    // Returns true when the lock was kept.
    bool releaseAfterFatal();

    // At the run's safe points: keeps the run lock of a share fresh.
    void keepRunLockFresh() { runLock_.keepFresh(); }

    std::int16_t lockHolder() const { return lockHolder_; }
    bool held() const { return held_; }
    Clock::Duration waited() const { return waited_; }

private:
    void holdBoard(Clock::TimePoint started);
    bool holdRunLock(Clock::TimePoint started, const std::string& directory);
    void waitUntilFree(Clock::TimePoint started);
    enum class LockState { Free, OtherNode, OwnNode };
    LockState inspectLock();
    void settleOwnLock();
    void writeWaitingMessage();
    Clock::Duration waitedSince(Clock::TimePoint started);
    void giveUpIfWaitedTooLong(Clock::TimePoint started);
    std::optional<std::chrono::seconds> lockUnchangedFor();
    void pauseBeforeNextPass(Clock::TimePoint started);
    void pauseThenStopIfAsked(int seconds);

    // A hard stop removes the lock while this run's may be in place (and holds this node's number).
    void tellHardStop(bool ownLockMayBeInPlace);
    OwnLockFiles ownLockFiles() const;
    bool keptForTheNextRun();

    bool placeOwnLock();
    void writeCandidate(const std::string& candidate);
    void writeNumberAndClose();
    bool linkCandidate(const std::string& candidate);
    bool createLockExclusively();
    bool replaceEmptyLock(const std::string& candidate);
    bool lockStaysEmpty();
    std::chrono::system_clock::time_point emptyLockGraceStart(const FileFacts& lock);
    void takeOverOwnLock();
    void removeLock();
    void removeOwnLockSpellings(bool tellTheRest);
    void removeOwnLockSpellings(const std::vector<LockSpelling>& spellings, bool tellTheRest);
    std::vector<LockSpelling> lockSpellingsOrWarn();
    bool emptyForTheGrace(std::chrono::system_clock::time_point modified);
    bool lockEmptyForTheGrace();

    RunContext& ctx_;
    Clock& clock_;
    LockOptions options_;
    LockRandom random_;
    std::int16_t lockHolder_ = 0;
    bool held_ = false;
    bool hardStopTold_ = false;
    Clock::Duration waited_{};
    std::optional<FileSystem::Handle> boardLock_;
    bool boardLockTried_ = false;
    RunLock runLock_;
    // The empty lock this run looked at last: its identity, when, and where its grace starts.
    struct EmptyLockSeen {
        std::uint64_t device;
        std::uint64_t inode;
        std::chrono::system_clock::time_point seenAt;
        std::chrono::system_clock::time_point graceFrom;
    };
    std::optional<EmptyLockSeen> emptyLockSeen_;
};

}  // namespace kwz
