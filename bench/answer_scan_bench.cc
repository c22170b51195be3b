// The answers-file scan: one pass in blocks (what kwzmaint does) against one
// 2-byte record read and one progress line per record (the straightforward
// tally, per answer), in memory and on the host's disk.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "bench_support.h"
#include "questions/question_store.h"
#include "results/answer_scan.h"
#include "results/tally_progress.h"
#include "support/test_board.h"

namespace kwz::bench {
namespace {

// Each benchmark builds its own board and passes it to a template shared by the memory and disk
// variants, so both time the same statements. The template writes one answers file, opens it and
// then repeats the scan over the still open channel. Writing, opening and closing stay outside the
// timed loop. Both scans report bytes and items per pass over the same number of slots, which
// makes their rates comparable.
constexpr std::int64_t kSlots = 100000;

template <class Board>
void scanOnePass(benchmark::State& state, Board& board) {
    const auto answers = static_cast<std::int32_t>(state.range(0));
    board.put("DATA/KWZVANSR.1", voteBytes(kSlots, answers));
    RunContext& ctx = board.ctx;
    const std::int64_t voteCount = openAnswersFile(ctx, "1");
    TallyProgress lines(ctx.console, "1", ctx.question);
    // The callback holds a reference to lines, so lines has to outlive every countVotes call that
    // uses it.
    const ScanProgress progress = [&lines](std::int64_t record) { lines.showRecord(record); };
    for (auto _ : state) {
        VoteCounts counts = countVotes(ctx, voteCount, answers, progress);
        benchmark::DoNotOptimize(counts.byValue.data());
    }
    closeAnswersFile(ctx);
    state.SetBytesProcessed(state.iterations() * kSlots * 2);
    state.SetItemsProcessed(state.iterations() * kSlots);
}

void BM_CountVotes_Memory(benchmark::State& state) {
    test::TestBoard board;
    scanOnePass(state, board);
}
// The argument changes the range of votes, not the file size: 2, 10 and 20 answers all scan 200000
// bytes.
BENCHMARK(BM_CountVotes_Memory)->ArgName("answers")->Arg(2)->Arg(10)->Arg(20);

void BM_CountVotes_Posix(benchmark::State& state) {
    PosixBoard board;
    scanOnePass(state, board);
    // The counter starts with the board and is averaged over the iterations, so any read made
    // while opening the file is spread across the scans too.
    state.counters["reads/scan"] =
        benchmark::Counter(static_cast<double>(board.fs.counts().reads), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CountVotes_Posix)->ArgName("answers")->Arg(2)->Arg(10)->Arg(20);

// One answer's scan as first described: a record read and a console line per
// record. A question costs this times its number of answers.
template <class Board>
void scanRecordByRecord(benchmark::State& state, Board& board) {
    board.put("DATA/KWZVANSR.1", voteBytes(kSlots, 10));
    RunContext& ctx = board.ctx;
    const std::int64_t voteCount = openAnswersFile(ctx, "1");
    TallyProgress lines(ctx.console, "1", ctx.question);
    for (auto _ : state) {
        std::int64_t votes = 0, notVoted = 0;
        // Record numbers start at 1, so the last one equals voteCount.
        for (std::int64_t record = 1; record <= voteCount; ++record) {
            std::array<std::uint8_t, 2> bytes{};
            ctx.files.readRecord(kAnswersChannel, record, bytes);
            lines.showRecord(record);
            // The low byte comes first: 0x2C, 0x01 gives 300, and 0xFF, 0xFF becomes -1 through
            // the signed cast.
            const auto vote = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
            if (vote == 1) ++votes;
            if (vote == 0) ++notVoted;
        }
        // Without these two uses the compiler could drop the counting as dead work.
        benchmark::DoNotOptimize(votes);
        benchmark::DoNotOptimize(notVoted);
    }
    closeAnswersFile(ctx);
    state.SetBytesProcessed(state.iterations() * kSlots * 2);
    state.SetItemsProcessed(state.iterations() * kSlots);
}

void BM_RecordByRecordScan_Memory(benchmark::State& state) {
    test::TestBoard board;
    scanRecordByRecord(state, board);
}
BENCHMARK(BM_RecordByRecordScan_Memory)->Unit(benchmark::kMillisecond);

void BM_RecordByRecordScan_Posix(benchmark::State& state) {
    PosixBoard board;
    scanRecordByRecord(state, board);
}
BENCHMARK(BM_RecordByRecordScan_Posix)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kwz::bench
