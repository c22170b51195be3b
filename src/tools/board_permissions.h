#pragma once

#include <cstdint>
#include <vector>

#include "files/file_system.h"
#include "questions/run_context.h"
#include "tools/board_finding.h"

namespace kwz {

// What the user --check runs as may not do that tonight's run must: create,
// rename or delete files in the data and display directories, rename or
// delete the door files the run moves or removes, and whose files they are
// (owner and group differing from the question file's, which the door on
// the other nodes runs as). Asked of the host without trying anything.
// ctx has read syspaths.cfg; host is the real file system.
std::vector<BoardFinding> checkPermissions(RunContext& ctx, FileSystem& host,
                                           const std::vector<PlannedQuestion>& questions);

// The same for the nightly run, once it holds the lock and before it
// changes anything: the first thing its user may not do that tonight's run
// must ends it there (a RunError naming the file and what to do), so a
// refusal it could have seen never leaves a half-done compaction and a
// locked door behind; a question file of another user is warned of. The
// plan is read from the question file as the compaction will make it;
// nothing is asked while a compaction is pending (its journal decides).
void refuseWhatTheRunMayNotDo(RunContext& ctx);

}  // namespace kwz
