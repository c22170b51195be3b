#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "questions/compaction_plan.h"
#include "questions/run_context.h"

namespace kwz {

// A record the door added after those a journal was planned from whose
// files cannot follow it: above 999 its answers file is another question's.
struct CarriedQuestionBlocked {
    std::int32_t oldNumber = 0;      // its number in KWZVOTE.QTN now
    std::int32_t newNumber = 0;      // the number it takes in the copy
    std::vector<std::string> files;  // full forms of its files
    std::int32_t otherQuestion = 0;  // a question whose file one of them also is
};

// Carries `added` records that follow the plan's oldCount records along:
// record oldCount + k takes number newCount + k, and its files move there
// after every move of the plan, as the renumbering question by question would
// move them. The counts grow by `added`; digests and stage are the caller's.
// Names are formed as the run forms them; nothing is changed on disk.
std::optional<CarriedQuestionBlocked> carryAddedQuestions(RunContext& ctx, CompactionPlan& plan, std::int32_t added);

// Whether the journal's plan is the one the compaction makes of these
// deletion marks (deleted[n - 1] for question n), followed by the moves of
// the records it carries: the same counts and the same files deleted and
// moved in the same order (by full form, whatever its directories' names),
// and a first set-aside move that only an extension can have left.
bool journalFollowsFrom(RunContext& ctx, const CompactionPlan& journal, const std::vector<bool>& deleted);

}  // namespace kwz
