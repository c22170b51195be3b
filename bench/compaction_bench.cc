// The compaction on boards whose every second question is deleted: its time
// against the number of questions and of files it moves, and the syncs it
// asks for (which should not grow with the board).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.h"
#include "questions/compaction.h"
#include "support/test_board.h"

namespace kwz::bench {
namespace {

// Two benchmarks run compactQuestions once per pass, in memory and on the host's disk, over boards
// made by the same fillBoard. A compaction changes its board, so each pass builds a new one and
// destroys it with the timer paused. The pattern from everySecondDeleted feeds both the question
// file and filesMoved, so the reported files_moved is computed from the pattern, not observed. The
// sync and rename figures do come from the board's file system and are averaged per pass.
constexpr std::int32_t kAnswers = 4;
constexpr std::int64_t kSlots = 1000;

// Index 0 is question 1, so the odd indexes delete questions 2, 4, 6 and so on, and question 1
// stays.
std::vector<bool> everySecondDeleted(std::int32_t questions) {
    std::vector<bool> deleted(static_cast<std::size_t>(questions));
    for (std::size_t i = 0; i < deleted.size(); ++i) deleted[i] = i % 2 == 1;
    return deleted;
}

// Files of kept questions whose number goes down: three per such question.
std::int64_t filesMoved(const std::vector<bool>& deleted) {
    std::int64_t moved = 0, newNumber = 0;
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        if (deleted[i]) continue;
        // newNumber counts kept questions only. With 5 questions, 1, 3 and 5 become 1, 2 and 3:
        // the first keeps its number and the other two add 3 each, giving 6. With 99 questions it
        // is 49 * 3 = 147.
        if (++newNumber != static_cast<std::int64_t>(i) + 1) moved += 3;
    }
    return moved;
}

template <class Board>
void fillBoard(Board& board, std::int32_t questions) {
    board.put("DATA/KWZVOTE.QTN", questionBytes(questions, kAnswers, everySecondDeleted(questions)));
    board.put("DATA/KWZVUSER.DAT", "");
    const std::string votes = voteBytes(kSlots, kAnswers);
    const std::string menu = menuBytes(kAnswers);
    const std::string screen(14 * 79, 'x');
    for (std::int32_t q = 1; q <= questions; ++q) {
        const std::string n = std::to_string(q);
        // These three files per question are the 3 that filesMoved adds, so the two must change
        // together. Deleted questions get them too.
        board.put("DATA/KWZVANSR." + n, votes);
        board.put("MENUS/KWZV" + n + ".MNU", menu);
        board.put("MENUS/KWZR" + n + ".MNU", screen);
    }
}

void reportMoves(benchmark::State& state, std::int32_t questions) {
    state.counters["files_moved"] = static_cast<double>(filesMoved(everySecondDeleted(questions)));
    state.counters["questions"] = questions;
}

void BM_Compaction_Memory(benchmark::State& state) {
    const auto questions = static_cast<std::int32_t>(state.range(0));
    std::int64_t syncs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto board = std::make_unique<test::TestBoard>();
        fillBoard(*board, questions);
        // Read after the fill, so syncs made while filling stay out of the difference.
        const std::int64_t syncsBefore = board->fs.syncCount();
        state.ResumeTiming();
        compactQuestions(board->ctx);
        state.PauseTiming();
        syncs += board->fs.syncCount() - syncsBefore;
        board.reset();
        state.ResumeTiming();
    }
    reportMoves(state, questions);
    state.counters["syncs"] = benchmark::Counter(static_cast<double>(syncs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Compaction_Memory)->ArgName("questions")->Arg(99)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

// On the host's disk, each iteration on a fresh board whose files were made
// durable first, so the compaction's own syncs are what is measured.
void BM_Compaction_Posix(benchmark::State& state) {
    const auto questions = static_cast<std::int32_t>(state.range(0));
    CountingFileSystem::Counts total;
    for (auto _ : state) {
        state.PauseTiming();
        auto board = std::make_unique<PosixBoard>();
        fillBoard(*board, questions);
        ::sync();
        state.ResumeTiming();
        compactQuestions(board->ctx);
        state.PauseTiming();
        // put writes straight to the host, past the counting file system, so filling adds nothing
        // here and no earlier value is subtracted. The renames include replace calls.
        const auto& c = board->fs.counts();
        total.syncs += c.syncs;
        total.directorySyncs += c.directorySyncs;
        total.renames += c.renames;
        total.removes += c.removes;
        total.listings += c.listings;
        board.reset();
        state.ResumeTiming();
    }
    reportMoves(state, questions);
    const auto avg = [](std::int64_t n) {
        return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations);
    };
    state.counters["file_syncs"] = avg(total.syncs);
    state.counters["dir_syncs"] = avg(total.directorySyncs);
    state.counters["renames"] = avg(total.renames);
    state.counters["removes"] = avg(total.removes);
    state.counters["listings"] = avg(total.listings);
}
// The passes are fixed at 5 because the library would otherwise repeat until enough timed work had
// run, and each pass also pays for an untimed board of up to 2999 files.
BENCHMARK(BM_Compaction_Posix)
    ->ArgName("questions")
    ->Arg(99)
    ->Arg(333)
    ->Arg(999)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace kwz::bench
