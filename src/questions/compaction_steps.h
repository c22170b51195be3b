#pragma once

#include <cstddef>
#include <string>

#include "questions/compaction_plan.h"
#include "questions/run_context.h"

namespace kwz {

// Where a moving file waits between the two stages: KWZnnnnn.STG beside it,
// a name no door file has. Unique per move, so each step can tell whether it
// already happened by looking at one name.
std::string stagingPath(const CompactionPlan& plan, std::size_t moveIndex);

// Whether a stage runs for the first time, or again after a stop.
enum class StageRun { First, Repeat };

// Stage one: the removed questions' files deleted and every moving file
// renamed to its staging name. Can be repeated: a deletion finds its file
// gone, a move its source gone. A staging file is trusted only where the
// source is gone; one beside its source is no move's and is kept aside
// (looked for only on a repeat: stray ones are cleared before a journal).
// Moves before the plan's firstSetAside are left alone, and so are the
// discards when it is above 0.
void setAsideFiles(RunContext& ctx, const CompactionPlan& plan, StageRun run);

// Stage two: every staging file renamed to its new name, a file already
// under that name deleted first. A move is pending exactly while its staging
// file exists, so this can be repeated too.
void placeFiles(RunContext& ctx, const CompactionPlan& plan);

// Makes the entries of every directory the plan touches, and of dataDir, durable.
void syncPlanDirectories(RunContext& ctx, const CompactionPlan& plan);

}  // namespace kwz
