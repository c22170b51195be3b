#pragma once

#include <string>
#include <vector>

#include "tools/poll_results.h"
#include "tools/site_facts.h"

namespace kwz {

// results.json beside the pages: every figure they show, for other sites to
// use. Texts of the door's files are decoded from code page 437 to UTF-8 as
// the PC shows them; percentages are the rounded figures the pages show.
// permanentPages holds each question's permanent page, in the same order.
std::string resultsJson(const std::vector<PollQuestion>& questions, const std::vector<std::string>& permanentPages,
                        const SiteFacts& facts);

}  // namespace kwz
