#pragma once

#include <string>

#include "questions/compaction_plan.h"
#include "questions/run_context.h"

namespace kwz {

// On a case-keeping host one directory can hold a DOS name in several letter
// cases (KWZVANSR.3 and Kwzvansr.3). A lookup sees one of them at a time, so
// once the compaction deletes, moves away or replaces that one, the next
// takes its place and would be read as some question's file. Before the
// journal is written, every name the plan touches is left with the one
// spelling the lookup picks; each other is kept aside under a name the run
// never reads (Kwzvansr.3.OLD), with a warning, as it may be all a sysop has
// of something.
void settleCaseDuplicates(RunContext& ctx, const CompactionPlan& plan);

// Keeps each other spelling of path's name aside so, with a warning that
// ends in what the spelling would otherwise be taken for.
void keepOtherSpellingsAside(RunContext& ctx, const std::string& path, const std::string& consequence);

}  // namespace kwz
