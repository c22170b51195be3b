#pragma once

#include <string>

#include "questions/run_context.h"
#include "results/tally_ahead.h"

namespace kwz {

// Counts one question's votes and users and writes its results display and
// vote-count file. numberText is the question number without spaces. With
// `ahead`, the votes may come from a worker's early count of the same file.
void tallyQuestion(RunContext& ctx, const std::string& numberText, TallyAhead* ahead = nullptr);

}  // namespace kwz
