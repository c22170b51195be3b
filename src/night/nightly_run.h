#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "files/clock.h"
#include "format/run_error.h"
#include "night/exit_status.h"
#include "night/node_lock.h"
#include "night/run_stop.h"
#include "questions/run_context.h"
#include "results/tally_ahead.h"

namespace kwz {

struct NightlyRunOptions {
    // The NODE arguments joined with single spaces, as the door passes its node number.
    std::string commandTail;
    LockOptions lock;
    // One probe of the lock instead of the wait, and the lock never taken;
    // the caller supplies a context whose file system absorbs every change.
    bool dryRun = false;
    // Threads of the tally, the run's own included: with more than one,
    // workers count the next questions' votes ahead of the run (the files
    // and the screen come out the same); 1 is the strictly sequential run.
    int jobs = 1;
    // The workers count ahead only from answers files of at least this many
    // bytes, where they save the run more than their calls cost (0: from
    // every file, for boards too small to reach the threshold).
    std::int64_t countAheadFromBytes = kAnswersBytesWorthCountingAhead;
    // The blocks of files the run deletes freed by the file system's own
    // threads after each name is gone (the frees wait for the disk, so this
    // pays on one processor too); off: within each deletion.
    bool freeDeletedAside = true;
    // Asked at every point where the run may stop without harm (between the
    // steps, between two questions, in the pauses of the lock wait).
    StopCheck stopRequested{};
    // Once the lock is held, before anything is changed: a RunError thrown
    // ends the run there, the lock released (what the run's user may not
    // do, which the board check finds).
    std::function<void(RunContext&)> beforeChanges{};
};

enum class RunStatus { Completed, Fatal, LockTimeout, Stopped };

struct RunOutcome {
    RunStatus status = RunStatus::Completed;
    // Completed where no board was (no syspaths.cfg and no question file at
    // the start): what the door's rules create was created, nothing maintained.
    bool noBoard = false;
    std::optional<RunError> error;  // set for Fatal
    std::string fatalLine;          // Fatal: the line shown at row 15, for logs
    bool lockKept = false;          // Fatal with a half-done compaction: the lock stays for the next run
    std::int16_t lockHolder = 0;    // LockTimeout: the node that kept the lock
    int signal = 0;                 // Stopped: the signal that asked the run to stop
    std::string message;            // one line for the sysop when the run did not complete
};

// The exit status of a run's end (exit_status.h).
int exitStatus(const RunOutcome& outcome);

// The whole nightly sequence on ctx: node number, banner and spinner, paths
// file, lock, deletion of the old vote-count files, compaction, tally loop,
// release of the lock. A RunError ends it on the fatal path (line at row 15,
// detail below it, channels closed, lock released unless a compaction is half
// done). Anything that is no RunError or LockTimeout passes through untouched.
RunOutcome runNightly(RunContext& ctx, Clock& clock, const NightlyRunOptions& options);

}  // namespace kwz
