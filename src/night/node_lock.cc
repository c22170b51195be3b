#include "night/node_lock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "format/error_codes.h"
#include "format/run_error.h"
#include "questions/compaction.h"
#include "questions/compaction_journal_file.h"
#include "questions/question_store.h"

namespace kwz {

namespace {

constexpr std::uint32_t kRandomModulus = 1u << 24;
constexpr std::uint64_t kRandomMultiplier = 16598013;
constexpr std::uint64_t kRandomIncrement = 12820163;

// The pause between two looks at another kwzmaint run's hold on the board.
constexpr int kBoardPollSeconds = 1;

constexpr const char* kWaitingMessage = "System Resource in use by another user. One moment please!\r\n";

std::string nodeText(std::int16_t node) { return std::to_string(node); }

// Where the sysop finds the lock on the host; its DOS name when that cannot be told.
std::string lockHostPath(const RunContext& ctx) {
    try {
        return ctx.files.resolve(lockFileName(ctx)).hostPath;
    } catch (const RunError&) {
        return lockFileName(ctx);
    }
}

// The holder of a lock the probe found non-empty; none when the file has
// gone since (its open fails with 53, which the trap lets through).
std::optional<std::int16_t> readLockHolder(RunContext& ctx) {
    if (!ctx.files.openTextIfPresent(lockFileName(ctx), kLockChannel)) return std::nullopt;
    const std::int16_t holder = ctx.files.readInteger(kLockChannel);
    ctx.files.closeChannel(kLockChannel);
    return holder;
}

// What the lock holds, for the checks of a lock the run believes its own:
// missing, empty or unreadable (no number, one out of range) all mean that
// it is not ours, and none of them may turn a finished run into a failed one.
struct LockContents {
    bool exists = false;
    std::optional<std::int16_t> holder;
    bool empty = false;
};

LockContents readLockContents(RunContext& ctx) {
    const std::int64_t size = fileSizeProbe(ctx.files, lockFileName(ctx));
    if (size < 1) return {size == 0, std::nullopt, size == 0};
    try {
        const auto holder = readLockHolder(ctx);
        return {holder.has_value(), holder};
    } catch (const RunError& error) {
        if (error.code() != code::kInputPastEnd && error.code() != code::kOverflow) throw;
        ctx.files.closeChannel(kLockChannel);
        return {true, std::nullopt};
    }
}

// One removal, no probe: a file server may refuse to remove a file that
// was opened and closed a moment before (Samba answers EBUSY).
void removeIfPresent(DosFiles& files, const std::string& name) {
    files.trap().lowerNotFoundFlag();
    (void)files.deleteFileIfPresent(name);
}

// After a failure while the candidate (or a lock just made exclusively) was
// being written or put in place: it is this run's own file and goes too, but the failure that struck
// first is the one the sysop must read, so a second one here is dropped.
void discardOwnFile(DosFiles& files, const std::string& candidate) {
    try {
        files.closeChannel(kLockChannel);
        removeIfPresent(files, candidate);
    } catch (const RunError&) {
    }
}

bool isEmptyFile(const HostResult<FileFacts>& facts) {
    return facts.ok() && facts.value.kind == EntryKind::File && facts.value.size == 0;
}

template <class A, class B>
bool sameFile(const A& a, const B& b) {
    return a.device == b.device && a.inode == b.inode;
}

}  // namespace

float LockRandom::nextRandom() {
    state_ = static_cast<std::uint32_t>((state_ * kRandomMultiplier + kRandomIncrement) % kRandomModulus);
    return static_cast<float>(state_) / static_cast<float>(kRandomModulus);
}

int pauseSeconds(float r) {
    // 4r is exact in a single; nearbyint rounds halves to even.
    return static_cast<int>(std::nearbyint(4.0f * r));
}

std::string lockFileName(const RunContext& ctx) { return ctx.dataDir + "FILELOCK.KWZ"; }

std::string lockCandidateName(const RunContext& ctx) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(static_cast<std::uint16_t>(ctx.nodeNumber)));
    return ctx.dataDir + "KWZL" + hex + ".TMP";
}

std::string lockText(std::int16_t node) { return nodeText(node) + "\r\n"; }

LockTimeout::LockTimeout(std::int16_t holder, const std::string& message)
    : std::runtime_error(message), holder_(holder) {}

LockTimeout::LockTimeout(std::int16_t holder, std::chrono::seconds waited, const std::string& lockHostPath,
                         std::optional<std::chrono::seconds> unchangedFor)
    : LockTimeout(holder, lockHostPath + " is held by node " + nodeText(holder) +
                              (unchangedFor ? ", last changed " + spokenDuration(*unchangedFor) + " ago" : "") +
                              ": gave up waiting after " + std::to_string(waited.count()) +
                              " seconds (--lock-timeout). If node " + nodeText(holder) +
                              " is down and no node is running the door, delete " + lockHostPath +
                              " and run kwzmaint again") {}

std::string spokenDuration(std::chrono::seconds duration) {
    const auto count = std::max<std::chrono::seconds::rep>(duration.count(), 0);
    const struct {
        std::chrono::seconds::rep seconds;
        const char* name;
    } units[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
    const auto spoken = [](std::chrono::seconds::rep n, const char* name) {
        return std::to_string(n) + " " + name + (n == 1 ? "" : "s");
    };
    // The two largest units tell a stale lock well enough.
    for (std::size_t i = 0; i + 1 < std::size(units); ++i) {
        if (count < units[i].seconds) continue;
        const auto rest = (count % units[i].seconds) / units[i + 1].seconds;
        return spoken(count / units[i].seconds, units[i].name) +
               (rest > 0 ? " " + spoken(rest, units[i + 1].name) : std::string());
    }
    return spoken(count, "second");
}

LockTimeout LockTimeout::byAnotherRun(std::int16_t holder, std::chrono::seconds waited) {
    return LockTimeout(holder, "another kwzmaint run has been working on this board for " +
                                   std::to_string(waited.count()) + " seconds: gave up waiting (--lock-timeout)");
}

NodeLock::NodeLock(RunContext& ctx, Clock& clock, LockOptions options)
    : ctx_(ctx), clock_(clock), options_(options),
      runLock_(ctx, clock, options.processes ? *options.processes : systemProcesses()) {}

NodeLock::~NodeLock() {
    tellHardStop(false);
    runLock_.release();
    // A failed close still gives the lock back: the host does when the process ends, however it ends.
    if (boardLock_) (void)ctx_.files.fileSystem().close(*boardLock_);
}

// ---- the wait ----

void NodeLock::waitForLock() {
    const Clock::TimePoint started = clock_.now();
    holdBoard(started);
    waitUntilFree(started);
    waited_ += clock_.now() - started;
}

void NodeLock::closeAllAndWaitForLock() {
    closeQuestionStore(ctx_);
    closeAnswersFile(ctx_);
    closeResultsScreen(ctx_);
    closeAnswerMenu(ctx_);
    waitForLock();
}

// Once per run: waits while another kwzmaint run holds the board. A host
// without such locks (or one that refuses it) leaves only the node numbers
// to go by, as before; the sysop is told.
void NodeLock::holdBoard(Clock::TimePoint started) {
    if (std::exchange(boardLockTried_, true)) return;
    const std::string directory = ctx_.files.resolve(lockFileName(ctx_)).hostDir;
    FileSystem& fs = ctx_.files.fileSystem();
    bool announced = false;
    for (;;) {
        const auto locked = fs.lockDirectory(directory);
        if (locked.ok()) {
            boardLock_ = locked.value;
            (void)holdRunLock(started, directory);
            return;
        }
        if (locked.error != EWOULDBLOCK) {
            if (holdRunLock(started, directory)) return;
            ctx_.observer.onWarning("run-lock-unavailable",
                                    "cannot lock " + directory + " against another kwzmaint run (" +
                                        fs.errorText(locked.error) + "): only the node numbers in " +
                                        lockFileName(ctx_) + " keep two runs apart");
            return;
        }
        if (!std::exchange(announced, true)) {
            ctx_.observer.onWarning("another-run", "another kwzmaint run is working on this board (" + directory +
                                                       "): waiting until it ends");
        }
        if (options_.timeout && waitedSince(started) >= *options_.timeout) {
            const auto holder = readLockContents(ctx_).holder;
            throw LockTimeout::byAnotherRun(holder.value_or(ctx_.nodeNumber),
                                            std::chrono::duration_cast<std::chrono::seconds>(waitedSince(started)));
        }
        pauseThenStopIfAsked(kBoardPollSeconds);
    }
}

// The host's lock on the directory holds within one mount only: on a
// share, waits while the run lock is another run's. False on a disk of
// this machine's own, where no run lock is needed.
bool NodeLock::holdRunLock(Clock::TimePoint started, const std::string& directory) {
    const auto local = ctx_.files.fileSystem().localDisk(directory);
    if (local.ok() && local.value) return false;
    bool announced = false;
    while (runLock_.tryTake() != RunLock::Attempt::Taken) {
        if (!std::exchange(announced, true)) {
            const auto& holder = runLock_.holder();
            ctx_.observer.onWarning("another-run", "another kwzmaint run is working on this board (" +
                                                       runLockName(ctx_) + ": " +
                                                       (holder ? describeRunLock(*holder) : std::string("unreadable")) +
                                                       "): waiting until it ends");
        }
        if (options_.timeout && waitedSince(started) >= *options_.timeout) {
            throw LockTimeout::byAnotherRun(ctx_.nodeNumber,
                                            std::chrono::duration_cast<std::chrono::seconds>(waitedSince(started)));
        }
        pauseThenStopIfAsked(kBoardPollSeconds);
    }
    return true;
}

void NodeLock::waitUntilFree(Clock::TimePoint started) {
    if (fileSizeProbe(ctx_.files, lockFileName(ctx_)) < 1) return;
    float waitPasses = 0.0f;
    LockState state = LockState::OtherNode;
    while (state != LockState::Free) {
        // Probed again every pass: the pass that finds the lock gone still pauses.
        state = inspectLock();
        waitPasses += 1.0f;
        if (state == LockState::OwnNode) {
            settleOwnLock();
            return;
        }
        if (state == LockState::OtherNode) giveUpIfWaitedTooLong(started);
        if (waitPasses >= 3.0f) {
            writeWaitingMessage();
            waitPasses = 0.0f;
        }
        pauseBeforeNextPass(started);
    }
}

NodeLock::LockState NodeLock::inspectLock() {
    // An empty lock is free: only a lock with a number in it is read.
    if (fileSizeProbe(ctx_.files, lockFileName(ctx_)) < 1) return LockState::Free;
    const auto holder = readLockHolder(ctx_);
    if (!holder) return LockState::Free;
    lockHolder_ = *holder;
    return lockHolder_ == ctx_.nodeNumber ? LockState::OwnNode : LockState::OtherNode;
}

void NodeLock::settleOwnLock() {
    // Left by a run of this node that stopped in the middle of a compaction:
    // keep holding it, so no node works on the half-renumbered store before
    // this run has finished the work.
    if (held_ || compactionPending(ctx_)) {
        held_ = true;
        tellHardStop(true);
        return;
    }
    takeOverOwnLock();
}

// Written anew in place: a door polling meanwhile always finds it held.
void NodeLock::takeOverOwnLock() {
    const std::string candidate = lockCandidateName(ctx_);
    try {
        writeCandidate(candidate);
        ctx_.files.replaceFile(candidate, lockFileName(ctx_));
    } catch (...) {
        discardOwnFile(ctx_.files, candidate);
        throw;
    }
    held_ = true;
    tellHardStop(true);
    ctx_.files.syncDirectoryOf(lockFileName(ctx_));
    removeOwnLockSpellings(false);
}

void NodeLock::writeWaitingMessage() {
    const OutputItem item{std::string(kWaitingMessage), Mark::LineEnd};
    ctx_.console.writeItems({&item, 1});
}

Clock::Duration NodeLock::waitedSince(Clock::TimePoint started) { return waited_ + (clock_.now() - started); }

void NodeLock::giveUpIfWaitedTooLong(Clock::TimePoint started) {
    if (!options_.timeout) return;
    const Clock::Duration waited = waitedSince(started);
    if (waited >= *options_.timeout) {
        throw LockTimeout(lockHolder_, std::chrono::duration_cast<std::chrono::seconds>(waited), lockHostPath(ctx_),
                          lockUnchangedFor());
    }
}

// What tells a stale lock from a busy door: how long since the holder last
// wrote it. None when the host cannot say.
std::optional<std::chrono::seconds> NodeLock::lockUnchangedFor() {
    try {
        const auto facts = ctx_.files.fileSystem().inspect(ctx_.files.resolve(lockFileName(ctx_)).hostPath);
        if (!facts.ok() || facts.value.kind != EntryKind::File) return std::nullopt;
        return std::chrono::floor<std::chrono::seconds>(clock_.wallNow() - facts.value.modified);
    } catch (const RunError&) {
        return std::nullopt;
    }
}

void NodeLock::pauseBeforeNextPass(Clock::TimePoint started) {
    // Every pass draws, so the sequence of pauses does not depend on the timeout.
    int seconds = pauseSeconds(random_.nextRandom());
    if (options_.timeout) {
        const auto left = std::chrono::ceil<std::chrono::seconds>(*options_.timeout - waitedSince(started));
        seconds = std::min(seconds, static_cast<int>(std::max<std::chrono::seconds::rep>(left.count(), 0)));
    }
    if (seconds > 0) pauseThenStopIfAsked(seconds);
}

// A signal cuts a pause short; nothing has changed yet, so the run may stop here.
void NodeLock::pauseThenStopIfAsked(int seconds) {
    clock_.pause(seconds);
    runLock_.keepFresh();
    stopIfAsked(options_.stop);
}

// ---- holding the lock ----

void NodeLock::takeLock() {
    holdBoard(clock_.now());
    while (!held_) {
        if (placeOwnLock() && readLockContents(ctx_).holder == ctx_.nodeNumber) break;
        // Another node got in first, or put its lock in place of ours.
        held_ = false;
        tellHardStop(false);
        waitForLock();
    }
    ctx_.files.setDoorLockHeld(true);
}

bool NodeLock::placeOwnLock() {
    const std::string candidate = lockCandidateName(ctx_);
    bool placed = false;
    try {
        writeCandidate(candidate);
        // Told before the name appears, so no moment of the lock in place
        // escapes a hard stop; until then it finds no lock of this node's there.
        tellHardStop(true);
        placed = linkCandidate(candidate) || replaceEmptyLock(candidate);
    } catch (...) {  // a signal in the grace's pause included
        tellHardStop(false);
        discardOwnFile(ctx_.files, candidate);
        throw;
    }
    // Held from the moment it is in place, so a failure from here on still
    // removes it (only while it holds this node) instead of locking the
    // other nodes out until the next night.
    held_ = placed;
    if (!placed) tellHardStop(false);
    removeIfPresent(ctx_.files, candidate);
    if (placed) ctx_.files.syncDirectoryOf(lockFileName(ctx_));
    return placed;
}

void NodeLock::writeCandidate(const std::string& candidate) {
    removeIfPresent(ctx_.files, candidate);  // left by a run stopped right here
    ctx_.files.openRecord(candidate, kLockChannel, static_cast<int>(lockText(ctx_.nodeNumber).size()),
                          Access::ReadWrite);
    writeNumberAndClose();
}

void NodeLock::writeNumberAndClose() {
    const std::string text = lockText(ctx_.nodeNumber);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ctx_.files.writeRecord(kLockChannel, 1, bytes);
    ctx_.files.syncChannel(kLockChannel);
    ctx_.files.closeChannel(kLockChannel);
}

// The lock's name appears only on a fully written file, and never over
// another node's lock: false when FILELOCK.KWZ exists.
bool NodeLock::linkCandidate(const std::string& candidate) {
    const std::string lockName = lockFileName(ctx_);
    try {
        ctx_.files.linkFile(candidate, lockName);
        return true;
    } catch (const RunError& error) {
        if (error.code() == code::kFileAlreadyExists) return false;
        if (error.code() != code::kIllegalCall) throw;
    }
    return createLockExclusively();
}

// No hard links here (FAT, a share), and such hosts rarely rename without
// replacing either: the lock's own name is made exclusively instead, which
// the host (the file server) decides, and the number written into it at
// once. For that moment the lock is empty, which the door takes as free and
// another kwzmaint run gives a grace.
bool NodeLock::createLockExclusively() {
    const std::string lockName = lockFileName(ctx_);
    if (!ctx_.files.openNewRecord(lockName, kLockChannel, static_cast<int>(lockText(ctx_.nodeNumber).size())))
        return false;
    try {
        writeNumberAndClose();
    } catch (...) {
        discardOwnFile(ctx_.files, lockName);  // made by this run a moment ago: no one else's lock
        throw;
    }
    return true;
}

// An empty lock is free, but may be one that a node has just created and is
// about to write its number into; one still empty after a moment is taken over.
bool NodeLock::replaceEmptyLock(const std::string& candidate) {
    if (!lockStaysEmpty()) return false;
    ctx_.files.replaceFile(candidate, lockFileName(ctx_));
    return true;
}

// Empty for the whole grace since it was made or last written, and still
// the same file: a node that was about to write its number has had time to.
bool NodeLock::lockStaysEmpty() {
    FileSystem& fs = ctx_.files.fileSystem();
    const std::string hostPath = ctx_.files.resolve(lockFileName(ctx_)).hostPath;
    const auto first = fs.inspect(hostPath);
    if (!isEmptyFile(first)) return false;
    const auto graceEnds = emptyLockGraceStart(first.value) + kEmptyLockGrace;
    const auto latestEnd = clock_.wallNow() + kEmptyLockGrace;  // a time ahead of ours waits no longer
    const auto until = std::min<std::chrono::system_clock::time_point>(graceEnds, latestEnd);
    for (auto now = clock_.wallNow(); now < until; now = clock_.wallNow()) {
        pauseThenStopIfAsked(static_cast<int>(std::chrono::ceil<std::chrono::seconds>(until - now).count()));
    }
    const auto second = fs.inspect(hostPath);
    if (!isEmptyFile(second)) return false;
    (void)emptyLockGraceStart(second.value);  // a lock in place of the first is seen from this look on
    return sameFile(second.value, first.value) && second.value.modified == first.value.modified;
}

// An empty lock's grace counts from its modification time. One that has
// taken the place of an empty lock this run saw was made after that look:
// a stamp no later than the look comes from a disk that keeps coarse times
// (FAT: two seconds) and says nothing, so its grace counts from the look
// that found it.
std::chrono::system_clock::time_point NodeLock::emptyLockGraceStart(const FileFacts& lock) {
    const auto now = clock_.wallNow();
    if (emptyLockSeen_ && sameFile(*emptyLockSeen_, lock)) {
        emptyLockSeen_->seenAt = now;
        emptyLockSeen_->graceFrom = std::max(emptyLockSeen_->graceFrom, lock.modified);
        return emptyLockSeen_->graceFrom;
    }
    const bool stampTellsNothing = emptyLockSeen_ && lock.modified <= emptyLockSeen_->seenAt;
    emptyLockSeen_ = EmptyLockSeen{lock.device, lock.inode, now, stampTellsNothing ? now : lock.modified};
    return emptyLockSeen_->graceFrom;
}

// ---- what a hard stop is told ----

void NodeLock::tellHardStop(bool ownLockMayBeInPlace) {
    if (!options_.ownLockHeld || ownLockMayBeInPlace == hardStopTold_) return;
    hardStopTold_ = ownLockMayBeInPlace;
    if (!ownLockMayBeInPlace) {
        options_.ownLockHeld(nullptr);
        return;
    }
    try {
        const OwnLockFiles files = ownLockFiles();
        options_.ownLockHeld(&files);
    } catch (const RunError&) {
        // Where the names cannot be told, a hard stop keeps the lock, as a kill does.
        hardStopTold_ = false;
    }
}

// Kept on purpose: a hard stop from here on keeps it too.
bool NodeLock::keptForTheNextRun() {
    tellHardStop(false);
    return true;
}

OwnLockFiles NodeLock::ownLockFiles() const {
    OwnLockFiles files{ctx_.files.resolve(lockFileName(ctx_)).hostPath, lockText(ctx_.nodeNumber), {}};
    for (const auto& name : {journalFileName(ctx_, JournalStage::SettingAside),
                             journalFileName(ctx_, JournalStage::Placing), journalCopyFileName(ctx_)}) {
        const ResolvedName resolved = ctx_.files.resolve(name);
        files.journalPaths.push_back(resolved.hostPath);
        // The spelling found now, and the capitals of a journal written anew.
        const std::string capitals = resolved.hostPath.substr(0, resolved.hostPath.size() - resolved.hostName.size()) +
                                     name.substr(ctx_.dataDir.size());
        if (capitals != resolved.hostPath) files.journalPaths.push_back(capitals);
    }
    return files;
}

// ---- the end of the run ----

void NodeLock::releaseLock() {
    ctx_.files.setDoorLockHeld(false);  // from here on other nodes may change the directories
    const std::string lockName = lockFileName(ctx_);
    const LockContents contents = readLockContents(ctx_);
    // Listed first: once the lock has gone, the lookup picks one of them in its place.
    const auto spellings = lockSpellingsOrWarn();
    if (contents.holder == ctx_.nodeNumber || (contents.empty && lockEmptyForTheGrace())) {
        removeLock();
    } else if (contents.holder) {
        ctx_.observer.onWarning("lock-of-another-node-at-release",
                                lockName + " holds node " + nodeText(*contents.holder) + ", not this node (" +
                                    nodeText(ctx_.nodeNumber) + "): left in place for that node");
    } else if (contents.exists) {
        ctx_.observer.onWarning("lock-without-node-at-release", lockName + " holds no node number: left in place");
    } else if (held_) {
        ctx_.observer.onWarning("lock-removed-by-another",
                                lockName + " was removed by another program while this run held it");
    }
    removeOwnLockSpellings(spellings, true);
    held_ = false;
    tellHardStop(false);
}

void NodeLock::removeLock() {
    ctx_.files.deleteFile(lockFileName(ctx_));  // gone meanwhile: 53, harmless
    ctx_.files.syncDirectoryOf(lockFileName(ctx_));
}

// A spelling of the lock that this node's run leaves behind (see
// LockSpelling) keeps every node out: each holding this node's number goes,
// and so does an empty one, once it has been empty for the whole grace (one
// made a moment ago may be a node's lock on its way). At the release the
// sysop is told of the rest. They are the board's own business, not the
// run's: one that cannot be looked at or removed is told, and the run goes on.
void NodeLock::removeOwnLockSpellings(const std::vector<LockSpelling>& spellings, bool tellTheRest) {
    const std::string lockName = lockFileName(ctx_);
    bool removed = false;
    for (const auto& spelling : spellings) {
        const std::string spelt = lockName + " spelt " + spelling.name.hostName + " (" + spelling.name.hostPath + ")";
        if (spelling.holder == ctx_.nodeNumber || (spelling.empty && emptyForTheGrace(spelling.modified))) {
            try {
                removed = ctx_.files.deleteSpellingIfPresent(spelling.name) || removed;
            } catch (const RunError& error) {
                ctx_.observer.onWarning("lock-spelling-not-removed",
                                        "cannot remove " + spelt + " (" + error.detail() + "): remove it by hand");
            }
            continue;
        }
        if (!tellTheRest) continue;
        if (spelling.holder) {
            ctx_.observer.onWarning("lock-spelling-of-another-node",
                                    spelt + " holds node " + nodeText(*spelling.holder) + ", not this node (" +
                                        nodeText(ctx_.nodeNumber) + "): left in place for that node");
        } else if (spelling.empty) {
            ctx_.observer.onWarning("lock-spelling-just-made",
                                    spelt + " was made empty a moment ago, maybe as a node's lock: left in place");
        } else {
            ctx_.observer.onWarning("lock-spelling-without-node", spelt + " holds no node number: left in place");
        }
    }
    if (!removed) return;
    try {
        ctx_.files.syncDirectoryOf(lockName);
    } catch (const RunError& error) {
        ctx_.observer.onWarning(
            "lock-spellings-not-durable",
            "cannot make the removal of the lock's other spellings durable (" + error.detail() + ")");
    }
}

void NodeLock::removeOwnLockSpellings(bool tellTheRest) { removeOwnLockSpellings(lockSpellingsOrWarn(), tellTheRest); }

std::vector<LockSpelling> NodeLock::lockSpellingsOrWarn() {
    try {
        return otherLockSpellings(ctx_);
    } catch (const RunError& error) {
        ctx_.observer.onWarning("lock-spellings-not-looked-for", "cannot look for other spellings of " +
                                                                     lockFileName(ctx_) + " (" + error.detail() + ")");
        return {};
    }
}

bool NodeLock::emptyForTheGrace(std::chrono::system_clock::time_point modified) {
    return modified + kEmptyLockGrace <= clock_.wallNow();
}

// FILELOCK.KWZ as the lookup finds it, empty since the grace.
bool NodeLock::lockEmptyForTheGrace() {
    const auto facts = ctx_.files.fileSystem().inspect(ctx_.files.resolve(lockFileName(ctx_)).hostPath);
    return isEmptyFile(facts) && emptyForTheGrace(facts.value.modified);
}

bool NodeLock::releaseAfterFatal() {
    ctx_.files.setDoorLockHeld(false);
    if (!held_) return false;
    const std::string lockName = lockFileName(ctx_);
    try {
        ctx_.files.closeChannel(kLockChannel);  // the error may have struck while it was open
        if (compactionPending(ctx_)) return keptForTheNextRun();
    } catch (const RunError& error) {
        ctx_.observer.onWarning("lock-release-uncertain", "cannot tell whether the compaction finished (" +
                                                              error.detail() + "): " + lockName + " is kept");
        return keptForTheNextRun();
    }
    try {
        releaseLock();
    } catch (const RunError& error) {
        ctx_.observer.onWarning("lock-not-removed", "cannot remove " + lockName + " (" + error.detail() +
                                                        "): the next run on this node clears it");
    }
    return false;
}

}  // namespace kwz
