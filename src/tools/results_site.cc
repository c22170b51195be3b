#include "tools/results_site.h"

#include "tools/board_results.h"
#include "tools/site_colours.h"
#include "tools/site_pages.h"

namespace kwz {

void SiteCollector::onQuestionTallied(const TallySummary& summary) { questions_.push_back(pollQuestionFrom(summary)); }

void writeResultsSite(SiteWriter& writer, const std::vector<PollQuestion>& questions, const ColourTable& colours,
                      const SiteFacts& facts) {
    writer.write(sitePages(questions, siteColours(colours), facts));
}

std::vector<PollQuestion> exportBoardSite(RunContext& ctx, SiteWriter& writer, const ColourTable& colours,
                                          const SiteFacts& facts) {
    std::vector<PollQuestion> questions = readBoardResults(ctx);
    writeResultsSite(writer, questions, colours, facts);
    return questions;
}

}  // namespace kwz
