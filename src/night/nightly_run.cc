#include "night/nightly_run.h"

#include <optional>
#include <string>
#include <utility>

#include "format/number_text.h"
#include "night/board_place.h"
#include "night/fatal_report.h"
#include "night/lock_probe.h"
#include "night/node_number.h"
#include "night/old_vote_counts.h"
#include "night/question_file_length.h"
#include "night/spinner.h"
#include "night/system_paths.h"
#include "questions/compaction.h"
#include "questions/question_store.h"
#include "results/tally.h"

namespace kwz {

namespace {

constexpr int kBannerRow = 10;
// Enough to keep every worker busy while the run writes a question's files.
constexpr int kQuestionsAheadPerWorker = 4;

void writeBanner(Console& console) {
    console.setCursor(kBannerRow, 1);
    const OutputItem item{std::string("Running Nightly Maint...."), Mark::LineEnd};
    console.writeItems({&item, 1});
}

void writeLine(Console& console, const std::string& text) {
    const OutputItem item{text, Mark::LineEnd};
    console.writeItems({&item, 1});
}

// questionCount is recounted by every tally (the store is reopened), so a
// question added on another node while the loop runs is tallied as well.
void tallyAllQuestions(RunContext& ctx, TallyAhead* ahead, const StopCheck& stop) {
    std::int32_t questionCounter = 0;
    while (questionCounter < ctx.questionCount) {
        stopIfAsked(stop);  // every channel of the last question is closed
        ++questionCounter;
        tallyQuestion(ctx, trimText(numberToText(questionCounter)), ahead);
    }
    // Reached only when the loop has run to its end; after an exception the TallyAhead is
    // destroyed as runSequence unwinds.
    if (ahead) ahead->finish();
}

void waitForAndTakeLock(RunContext& ctx, NodeLock& lock, bool dryRun) {
    // A dry run leaves here without a lock, which is why runSequence skips the release for it as
    // well.
    if (dryRun) {
        ctx.observer.onStep(RunPhase::LockLook, "Looking at the node lock (dry run: not waited for, not taken)");
        reportLockOnce(ctx);
        return;
    }
    ctx.observer.onStep(RunPhase::LockWait, "Waiting for the node lock");
    lock.waitForLock();
    lock.closeAllAndWaitForLock();
    lock.takeLock();
}

// The deleted files' blocks freed beside the run, all of them before the
// lock is given back, whatever the run's end.
class DeletionsFreedAside {
public:
    DeletionsFreedAside(FileSystem& fs, bool on) : fs_(on ? &fs : nullptr) {
        if (fs_) fs_->freeDeleted(DeletedFreeing::WhereSlow);
    }
    DeletionsFreedAside(const DeletionsFreedAside&) = delete;
    DeletionsFreedAside& operator=(const DeletionsFreedAside&) = delete;
    ~DeletionsFreedAside() { finish(); }
    void finish() {
        if (fs_) fs_->freeDeleted(DeletedFreeing::Here);
        fs_ = nullptr;
    }

private:
    FileSystem* fs_;
};

// The line for the sysop when it found no board where it started.
std::optional<std::string> runSequence(RunContext& ctx, NodeLock& lock, const NightlyRunOptions& options) {
    describeStoreChannels(ctx.files);
    ctx.nodeNumber = nodeNumberFromTail(options.commandTail);
    if (const auto warning = nodeNumberWarning(options.commandTail)) ctx.observer.onWarning("node-number", *warning);
    ctx.console.clearScreen();
    writeBanner(ctx.console);
    Spinner spinner;
    spinner.stepSpinner(ctx.console);

    ctx.observer.onStep(RunPhase::PathsFile, "Reading syspaths.cfg");
    const bool pathsFileWasMissing = pathsFileMissing(ctx);
    readSystemPaths(ctx);
    stopIfAsked(options.stopRequested);
    const auto noBoard = alertIfNotTheBoardsDirectory(ctx, pathsFileWasMissing);
    waitForAndTakeLock(ctx, lock, options.dryRun);
    stopIfAsked(options.stopRequested);
    if (options.beforeChanges) options.beforeChanges(ctx);
    DeletionsFreedAside freedAside(ctx.files.fileSystem(), options.freeDeletedAside);
    ctx.observer.onStep(RunPhase::OldVoteCounts, "Deleting the old vote-count files");
    deleteOldVoteCounts(ctx);
    stopIfAsked(options.stopRequested);
    ctx.observer.onStep(RunPhase::Compaction, "Compacting the question file");
    warnOfPartQuestionRecord(ctx);
    compactQuestions(ctx);
    ctx.observer.onStep(RunPhase::Tally, "Tallying the questions");
    // Kept to the end of the sequence: the workers end while the lock is removed.
    std::optional<TallyAhead> ahead;
    const int workers = aheadWorkersForJobs(options.jobs);
    AheadReads* reads = ctx.files.fileSystem().aheadReads();
    if (workers > 0 && reads)
        ahead.emplace(*reads, workers, kQuestionsAheadPerWorker * workers, options.countAheadFromBytes);
    tallyAllQuestions(ctx, ahead ? &*ahead : nullptr, options.stopRequested);
    freedAside.finish();
    if (!options.dryRun) {
        ctx.observer.onStep(RunPhase::LockRelease, "Removing the node lock");
        lock.releaseLock();
    }
    ctx.files.closeAllChannels();
    return noBoard;
}

// Cleanup after a fatal error must not hide that error: a second failure
// is only added to what the sysop reads.
std::string closeAllAfterFatal(RunContext& ctx) {
    try {
        ctx.files.closeAllChannels();
        return {};
    } catch (const RunError& error) {
        return "; closing the files then failed too: " + error.detail();
    }
}

// Tells whether the lock stays in place. A lock not held gives false; when the removal itself
// fails, the failure is added to note and held() gives the answer.
bool releaseLockAfterFatal(NodeLock& lock, std::string& note) {
    if (!lock.held()) return false;
    try {
        return lock.releaseAfterFatal();
    } catch (const RunError& error) {
        note += "; removing the node lock then failed too: " + error.detail();
        return lock.held();
    }
}

// The fatal line is written before the cleanup, which can fail in turn. The lock is settled before
// the detail is worded, since the detail says whether it was kept; notes of further failures come
// last.
RunOutcome fatalOutcome(RunContext& ctx, NodeLock& lock, const RunError& error) {
    writeFatalLine(ctx.console, error.code());
    std::string note = closeAllAfterFatal(ctx);
    const bool lockKept = releaseLockAfterFatal(lock, note);
    const std::string detail = fatalDetail(error, lockKept) + note;
    writeFatalDetail(ctx.console, detail);

    RunOutcome outcome;
    outcome.status = RunStatus::Fatal;
    outcome.error = error;
    outcome.fatalLine = fatalLineText(error.code());
    outcome.lockKept = lockKept;
    outcome.message = detail;
    return outcome;
}

// Stopped at a safe point: the door goes on, unless a compaction is half
// done (only after a failure inside it), when the lock stays for the next run.
RunOutcome stoppedOutcome(RunContext& ctx, NodeLock& lock, const RunStopped& stop) {
    std::string note = closeAllAfterFatal(ctx);
    const bool lockWasHeld = lock.held();
    const bool lockKept = releaseLockAfterFatal(lock, note);
    RunOutcome outcome;
    outcome.status = RunStatus::Stopped;
    outcome.signal = stop.signal();
    outcome.lockKept = lockKept;
    // Stopped in the wait for another node's lock (or before it), the run
    // never held the lock and changed nothing of the board's.
    outcome.message = "Stopped by " + signalName(stop.signal()) +
                      (lockKept      ? ": the node lock is kept, a compaction is half done and the next run finishes it"
                       : lockWasHeld ? ": the node lock was released; the next run does the whole night"
                                     : " before the run took the node lock; the next run does the whole night") +
                      note;
    writeLine(ctx.console, outcome.message);
    return outcome;
}

// Gets no NodeLock to release, because both waits come before takeLock in the sequence.
RunOutcome lockTimeoutOutcome(RunContext& ctx, const LockTimeout& timeout) {
    RunOutcome outcome;
    outcome.status = RunStatus::LockTimeout;
    outcome.lockHolder = timeout.holder();
    outcome.message = std::string(timeout.what()) + "; nothing was changed";
    writeLine(ctx.console, outcome.message);
    // Added after the line is written, so a failure to close appears in the outcome's message but
    // not on the console.
    outcome.message += closeAllAfterFatal(ctx);
    return outcome;
}

}  // namespace

int exitStatus(const RunOutcome& outcome) {
    switch (outcome.status) {
        case RunStatus::Completed: return outcome.noBoard ? kExitNoBoard : kExitCompleted;
        case RunStatus::Fatal: return kExitFatal;
        case RunStatus::LockTimeout: return kExitLockTimeout;
        case RunStatus::Stopped: return kExitSignalBase + outcome.signal;
    }
    return kExitFatal;
}

RunOutcome runNightly(RunContext& ctx, Clock& clock, const NightlyRunOptions& options) {
    LockOptions lockOptions = options.lock;
    lockOptions.stop = options.stopRequested;
    NodeLock lock(ctx, clock, lockOptions);
    // Every safe point of the run also keeps the run lock of a share fresh.
    NightlyRunOptions sequence = options;
    sequence.stopRequested = [&lock, stop = options.stopRequested] {
        lock.keepRunLockFresh();
        return stop ? stop() : 0;
    };
    try {
        RunOutcome outcome;
        if (auto noBoard = runSequence(ctx, lock, sequence)) {
            outcome.noBoard = true;
            outcome.message = std::move(*noBoard);
        }
        return outcome;
    } catch (const LockTimeout& timeout) {
        return lockTimeoutOutcome(ctx, timeout);
    } catch (const RunStopped& stop) {
        return stoppedOutcome(ctx, lock, stop);
    } catch (const RunError& error) {
        return fatalOutcome(ctx, lock, error);
    }
}

}  // namespace kwz
