#pragma once

#include <string>

#include "questions/run_context.h"

namespace kwz {

// Counts one question's votes and users and writes its results display and
// vote-count file. numberText is the question number without spaces.
void tallyQuestion(RunContext& ctx, const std::string& numberText);

}  // namespace kwz
