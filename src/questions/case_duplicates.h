#pragma once

#include "questions/compaction_plan.h"
#include "questions/run_context.h"

namespace kwz {

// On a case-keeping host one directory can hold a DOS name in several letter
// cases (KWZVANSR.3 and Kwzvansr.3). A lookup sees one of them at a time, so
// once the compaction deletes, moves away or replaces that one, the next
// takes its place and would be read as some question's file. Before the
// journal is written, every name the plan touches is left with the one
// spelling the lookup picks; the others are deleted, each with a warning.
void settleCaseDuplicates(RunContext& ctx, const CompactionPlan& plan);

}  // namespace kwz
