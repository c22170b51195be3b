#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "questions/run_context.h"
#include "terminal/colour_table.h"
#include "tools/poll_results.h"
#include "tools/site_facts.h"
#include "tools/site_writer.h"

namespace kwz {

// The results site of a board, for --html DIR.

// Builds every page and puts the site in place; RunError when it cannot
// (the old site then stays as it was).
void writeResultsSite(SiteWriter& writer, const std::vector<PollQuestion>& questions, const ColourTable& colours,
                      const SiteFacts& facts);

// --html DIR alone: the board's results as its files hold them now, read
// as --show reads them (ctx on an overlay, so nothing is created on the
// board), shown as counted when the newest results display was written;
// facts.madeAt is the time of reading, for a board without any. The
// questions put on the site, or RunError.
std::vector<PollQuestion> exportBoardSite(RunContext& ctx, SiteWriter& writer, const ColourTable& colours,
                                          const SiteFacts& facts);

}  // namespace kwz
