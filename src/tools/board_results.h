#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "questions/run_context.h"
#include "tools/poll_results.h"

namespace kwz {

// Every question of the board with the figures its files hold now, as the
// door would show them: the question file for the questions (those marked
// deleted left out), each results display for the author, the not-voted
// line and the answers, each vote-count file for the exact votes. A question
// with answers but no display showing any has no results yet. Only
// reads, but reading syspaths.cfg creates it when it is missing, so ctx must
// sit on a file system that keeps changes away from the disk (an overlay).
// RunError (53) where no board is: neither syspaths.cfg nor the question file.
std::vector<PollQuestion> readBoardResults(RunContext& ctx);

// When the nightly run last counted the questions read: the newest of their
// results displays, which only the run writes; nothing when none has one.
std::optional<std::chrono::system_clock::time_point> whenResultsWereCounted(RunContext& ctx,
                                                                            const std::vector<PollQuestion>& questions);

}  // namespace kwz
