#pragma once

namespace kwz {

// The steps of the nightly run, in the order it takes them. Every step the
// run announces carries its phase, so what listens (the report timing the
// lock wait and sorting deletions by step) never depends on a step's wording.
enum class RunPhase {
    PathsFile,      // reading syspaths.cfg
    LockLook,       // a dry run's one look at the node lock
    LockWait,       // waiting for the node lock
    OldVoteCounts,  // deleting the old vote-count files
    Compaction,     // compacting the question file
    Tally,          // tallying the questions
    LockRelease,    // removing the node lock
};

}  // namespace kwz
