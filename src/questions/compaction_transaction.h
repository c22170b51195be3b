#pragma once

#include "questions/compaction_journal_file.h"
#include "questions/run_context.h"

namespace kwz {

// Carries a journaled compaction from the stage it stands at to its end: the
// files renumbered, KWZVOTE.TMP installed as KWZVOTE.QTN in one atomic
// replace, everything durable, the journal gone. Stopped anywhere, the next
// run repeats it from its journal with the same result.
// KWZVOTE.QTN is known to fit the journal: still the file planned from, or
// (questionFileInstalled) the copy already.
void finishCompaction(RunContext& ctx, const PendingCompaction& pending, bool questionFileInstalled);

// The door added `added` records to KWZVOTE.QTN after those the pending
// journal was planned from (which KWZVOTE.QTN still holds): the journal
// extended so that their files follow them by position, put in place of the
// old one before anything else changes. Returns what is to be finished now.
PendingCompaction carryAddedQuestionsAlong(RunContext& ctx, const PendingCompaction& pending, std::int32_t added);

// Journals the plan and carries it out; the new question file
// KWZVOTE.TMP has been written and made durable.
void runCompaction(RunContext& ctx, const CompactionPlan& plan);

}  // namespace kwz
