// The results site of --html: every page of a large board built, and the
// whole site written beside its directory and swapped in (one fsync a page).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "terminal/colour_table.h"
#include "tools/site_colours.h"
#include "tools/site_pages.h"
#include "tools/site_writer.h"

namespace kwz::bench {
namespace {

// Numbers the questions from 1. Their texts hold angle brackets, an ampersand, quotes and bytes
// above 0x7f, so page building is timed on text that needs care in HTML.
std::vector<PollQuestion> board(int questions, int answers) {
    std::vector<PollQuestion> board;
    for (int n = 1; n <= questions; ++n) {
        PollQuestion question;
        question.number = n;
        question.text = "Question " + std::to_string(n) + ": which of these <options> & \"choices\" suits you best?";
        question.dateEntered = "122026";
        question.author = "CALLER \xc9\xcd\xbb " + std::to_string(n);
        question.notVoted = PollQuestion::NotVoted{123, "12.3"};
        for (int a = 1; a <= answers; ++a) {
            // The percentages are fixed strings, not worked out from the votes: ten answers get
            // 100 to 1000 votes, yet each says 9.1.
            question.answers.push_back({"Answer " + std::to_string(a) + " \xba of the question", 100 * a, "9.1"});
        }
        board.push_back(question);
    }
    return board;
}

void BM_SitePages(benchmark::State& state) {
    const auto questions = board(static_cast<int>(state.range(0)), 10);
    const SiteColours colours = siteColours(ColourTable::defaults());
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto pages = sitePages(questions, colours, SiteFacts{"bench", {}, true});
        // Starts again on each pass, so it ends as the size of one site, which is multiplied by
        // the iterations below.
        bytes = 0;
        for (const auto& page : pages) bytes += page.html.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_SitePages)->Arg(100)->Arg(900)->Unit(benchmark::kMillisecond);

void BM_SiteWriter(benchmark::State& state) {
    const auto pages = sitePages(board(static_cast<int>(state.range(0)), 10), siteColours(ColourTable::defaults()),
                                 SiteFacts{"bench", {}, true});
    // A writable array, because mkdtemp puts the name it made in place of the X's.
    char pattern[] = "/var/tmp/kwz-site-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path root = pattern;
    // The site is a subdirectory, so whatever is written beside it also lands under root and goes
    // with remove_all.
    SiteWriter writer((root / "polls").string(), "bench");
    for (auto _ : state) writer.write(pages);
    std::filesystem::remove_all(root);
    state.SetItemsProcessed(static_cast<std::int64_t>(pages.size()) * state.iterations());
}
// Waiting for the disk uses no CPU time, so the rates are taken from the wall clock.
BENCHMARK(BM_SiteWriter)->Arg(100)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kwz::bench
