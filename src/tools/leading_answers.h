#pragma once

#include <vector>

#include "tools/poll_results.h"

namespace kwz {

// Up to three answers with the most votes, the earlier first among equals:
// the answers of the index's bar.
std::vector<const PollAnswer*> leadingAnswers(const PollQuestion& question);

}  // namespace kwz
