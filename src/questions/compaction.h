#pragma once

#include "questions/run_context.h"

namespace kwz {

// Removes the deleted questions and renumbers the files of the others, as
// one recoverable transaction: a run stopped anywhere is finished by the
// next one. Leaves questionCount set and channels 30, 31 and 41 closed.
void compactQuestions(RunContext& ctx);

// True while a compaction journal is on disk (the store may be half
// renumbered), whether the run can carry it out or refuses it.
bool compactionPending(RunContext& ctx);

}  // namespace kwz
