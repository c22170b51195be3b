#pragma once

#include "questions/run_context.h"

namespace kwz {

// Deletes every KWZR*.RND in dataDir through the wildcard delete of the
// files layer (no command interpreter: nothing from syspaths.cfg ever runs).
// Finding none is no failure, nor is a file that cannot go (a warning);
// each file deleted is told to the observer.
void deleteOldVoteCounts(RunContext& ctx);

}  // namespace kwz
