// The console model under the progress lines, and the terminal renderer that
// follows it: what a progress update costs when nobody draws it, and when a
// terminal does (frames throttled by the clock).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "format/console.h"
#include "questions/question_record.h"
#include "results/tally_progress.h"
#include "terminal/terminal_renderer.h"
#include "testing/fake_clock.h"

namespace kwz::bench {
namespace {

void BM_ShowRecordProgress(benchmark::State& state) {
    Console console;
    TallyProgress progress(console, "123", QuestionRecord{});
    std::int64_t record = 0;
    for (auto _ : state) progress.showRecord(++record);
    benchmark::DoNotOptimize(console.row(4).data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShowRecordProgress);

void BM_ShowAnswerProgress(benchmark::State& state) {
    Console console;
    QuestionRecord question;
    question.setQuestionText("Which evening suits the weekly chat best?");
    question.setDateEntered("031596");
    question.setTotalAnswers(10);
    TallyProgress progress(console, "123", question);
    std::int16_t answer = 0;
    for (auto _ : state) progress.showAnswer(answer = static_cast<std::int16_t>(answer % 10 + 1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShowAnswerProgress);

// A plain statement of prebuilt items, without building the item vector.
void BM_WriteItems_PrebuiltLine(benchmark::State& state) {
    Console console;
    const std::vector<OutputItem> line{{std::string("Fixing User Record: "), Mark::None},
                                       {std::int32_t{123456}, Mark::LineEnd}};
    for (auto _ : state) {
        console.setCursor(4, 1);
        console.writeItems(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteItems_PrebuiltLine);

// Scrolling: a line end on the last scrolling row moves 24 rows up.
void BM_WriteItems_Scrolling(benchmark::State& state) {
    Console console;
    console.setCursor(24, 1);
    const std::vector<OutputItem> line{{std::string("Num. Questions: "), Mark::None},
                                       {std::int32_t{42}, Mark::LineEnd}};
    for (auto _ : state) console.writeItems(line);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteItems_Scrolling);

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        written += n;
        return n;
    }

public:
    std::streamsize written = 0;
};

// Progress lines with a terminal renderer listening: the throttle decides
// how often the clock is read and a frame is drawn. state.range(0) is the
// clock's step per look in nanoseconds.
void BM_ShowRecordProgress_Rendered(benchmark::State& state) {
    Console console;
    NullBuffer buffer;
    std::ostream out(&buffer);
    // The clock moves on a fixed step at every look, so frames come at the
    // renderer's own rate whatever the machine.
    test::FakeClock clock;
    clock.stepPerRead = std::chrono::nanoseconds(state.range(0));
    TerminalRenderer renderer(out, clock);
    console.setListener(&renderer);
    TallyProgress progress(console, "123", QuestionRecord{});
    std::int64_t record = 0;
    for (auto _ : state) progress.showRecord(++record);
    renderer.finish(console);
    state.SetItemsProcessed(state.iterations());
    state.counters["terminal_bytes/update"] =
        benchmark::Counter(static_cast<double>(buffer.written), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShowRecordProgress_Rendered)->ArgName("clock_step_ns")->Arg(100)->Arg(100000);

}  // namespace
}  // namespace kwz::bench
