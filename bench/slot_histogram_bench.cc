// Counting the slots of one 128 KiB block of an answers file by value: each
// vector form the processor runs against the plain loop, at 2, 10 and 20
// answers (the count must not grow with the answers).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "results/slot_histogram.h"

namespace kwz::bench {
namespace {

constexpr std::int64_t kBlockSlots = 64 * 1024;

std::vector<std::uint8_t> blockOf(std::int32_t answers) {
    const std::string bytes = voteBytes(kBlockSlots, answers);
    return {bytes.begin(), bytes.end()};
}

template <class Count>
void countBlock(benchmark::State& state, const Count& count) {
    const auto answers = static_cast<std::int32_t>(state.range(0));
    const std::vector<std::uint8_t> block = blockOf(answers);
    std::vector<std::int64_t> byValue(static_cast<std::size_t>(answers) + 1, 0);
    for (auto _ : state) {
        count(block, byValue);
        benchmark::DoNotOptimize(byValue.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlockSlots);
    state.SetBytesProcessed(state.iterations() * kBlockSlots * 2);
}

void BM_CountSlots_Plain(benchmark::State& state) {
    countBlock(state, [](const auto& block, auto& byValue) { countSlotsPlain(block, byValue); });
}
BENCHMARK(BM_CountSlots_Plain)->ArgName("answers")->Arg(2)->Arg(10)->Arg(20)->Arg(100);

const bool kEveryTarget = [] {
    for (const SlotCountingTarget& target : slotCountingTargets()) {
        benchmark::RegisterBenchmark(
            ("BM_CountSlots_" + target.name).c_str(),
            [target](benchmark::State& state) {
                countBlock(state, [&](const auto& block, auto& byValue) { countSlotsOn(target, block, byValue); });
            })
            ->ArgName("answers")
            ->Arg(2)
            ->Arg(10)
            ->Arg(20)
            ->Arg(100);
    }
    return true;
}();

}  // namespace
}  // namespace kwz::bench
