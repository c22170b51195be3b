#pragma once

#include "questions/run_context.h"

namespace kwz {

// The dry run's single look at FILELOCK.KWZ in place of the wait: a lock
// held by another node, or left by this one, is reported as a warning.
// Reads only; the lock is neither waited for nor removed.
void reportLockOnce(RunContext& ctx);

}  // namespace kwz
