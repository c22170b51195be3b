/*
 * Turns a board's questions into pages and hands them to the site writer, either from results the
 * caller already holds or after reading them from the board.
 */
#include "tools/results_site.h"

#include "tools/board_results.h"
#include "tools/site_colours.h"
#include "tools/site_pages.h"

namespace kwz {

void writeResultsSite(SiteWriter& writer, const std::vector<PollQuestion>& questions, const ColourTable& colours,
                      const SiteFacts& facts) {
    writer.write(sitePages(questions, siteColours(colours), facts));
}

std::vector<PollQuestion> exportBoardSite(RunContext& ctx, SiteWriter& writer, const ColourTable& colours,
                                          const SiteFacts& facts) {
    std::vector<PollQuestion> questions = readBoardResults(ctx);
    // A copy, because both fields change together: without a counted time, the caller's madeAt and
    // flag go through unchanged.
    SiteFacts shown = facts;
    if (const auto counted = whenResultsWereCounted(ctx, questions)) {
        shown.madeAt = *counted;
        shown.countedByTheRun = true;
    }
    writeResultsSite(writer, questions, colours, shown);
    return questions;
}

}  // namespace kwz
