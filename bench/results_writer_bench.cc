// The results display writer: one formatted answer line on its own, the same
// through a DosFiles text channel, and a whole question's tally in memory.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "format/write_items.h"
#include "questions/store_channels.h"
#include "results/results_screen.h"
#include "results/tally.h"
#include "support/test_board.h"

namespace kwz::bench {
namespace {

void BM_WriteFormatted_AnswerLine(benchmark::State& state) {
    NullTextOutput out;
    const std::vector<OutputValue> items{colourCode('B'), std::int32_t{4},        colourCode('2'),
                                         57.142857f,      std::string("%Monday"), colourCode('0')};
    for (auto _ : state) writeFormatted(out, answerTemplate, items);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(out.stored()));
}
BENCHMARK(BM_WriteFormatted_AnswerLine);

void BM_WriteFormatted_NotVotedLine(benchmark::State& state) {
    NullTextOutput out;
    const std::vector<OutputValue> items{colourCode('B'), std::int32_t{5}, colourCode('2'), 25.0f,
                                         "%     Has Not Voted!" + colourCode('0')};
    for (auto _ : state) writeFormatted(out, notVotedTemplate, items);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteFormatted_NotVotedLine);

// writeAnswerLine on channel 33 (the 512-byte block of the text writer
// included), over the in-memory file system.
void BM_WriteAnswerLine_Channel(benchmark::State& state) {
    test::TestBoard board;
    board.files.openText("MENUS\\KWZR1.MNU", kResultsScreenChannel, true);
    std::int64_t lines = 0;
    for (auto _ : state) {
        writeAnswerLine(board.ctx, 1234, 12.5f, "Answer text of a usual length");
        if (++lines % 100000 == 0) {  // keep the file small
            state.PauseTiming();
            board.files.closeChannel(kResultsScreenChannel);
            board.files.openText("MENUS\\KWZR1.MNU", kResultsScreenChannel, true);
            state.ResumeTiming();
        }
    }
    board.files.closeChannel(kResultsScreenChannel);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteAnswerLine_Channel);

// tallyQuestion end to end in memory: every open and close of the question's
// channels, the scan, the answer menu, both files. The time per question of a
// run, minus the host.
void BM_TallyQuestion_Memory(benchmark::State& state) {
    const auto answers = static_cast<std::int32_t>(state.range(0));
    const std::int64_t slots = state.range(1);
    test::TestBoard board;
    board.put("DATA/KWZVOTE.QTN", questionBytes(1, answers));
    board.put("DATA/KWZVANSR.1", voteBytes(slots, answers));
    board.put("MENUS/KWZV1.MNU", menuBytes(answers));
    board.put("DATA/USERFILE.DAT", userBytes(100));
    for (auto _ : state) tallyQuestion(board.ctx, "1");
    state.SetBytesProcessed(state.iterations() * slots * 2);
}
BENCHMARK(BM_TallyQuestion_Memory)
    ->ArgNames({"answers", "slots"})
    ->Args({2, 100000})
    ->Args({10, 100000})
    ->Args({20, 100000})
    ->Args({10, 0})
    ->Unit(benchmark::kMicrosecond);

// The same on the host's disk: what one question costs kwzmaint besides
// reading its votes (opens, closes, name lookups, the two files written).
void BM_TallyQuestion_Posix(benchmark::State& state) {
    const auto answers = static_cast<std::int32_t>(state.range(0));
    const std::int64_t slots = state.range(1);
    PosixBoard board;
    board.put("DATA/KWZVOTE.QTN", questionBytes(1, answers));
    board.put("DATA/KWZVANSR.1", voteBytes(slots, answers));
    board.put("DATA/KWZVUSER.DAT", "");
    board.put("MENUS/KWZV1.MNU", menuBytes(answers));
    board.put("DATA/USERFILE.DAT", userBytes(100));
    for (auto _ : state) tallyQuestion(board.ctx, "1");
    const auto& c = board.fs.counts();
    const auto perQuestion = [](std::int64_t n) {
        return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations);
    };
    state.counters["opens"] = perQuestion(c.opens);
    state.counters["stats"] = perQuestion(c.stats);
    state.counters["listings"] = perQuestion(c.listings);
    state.counters["writes"] = perQuestion(c.writes);
    state.counters["reads"] = perQuestion(c.reads);
    state.counters["truncates"] = perQuestion(c.truncates);
    state.SetBytesProcessed(state.iterations() * slots * 2);
}
BENCHMARK(BM_TallyQuestion_Posix)
    ->ArgNames({"answers", "slots"})
    ->Args({2, 100000})
    ->Args({10, 100000})
    ->Args({20, 100000})
    ->Args({10, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kwz::bench
