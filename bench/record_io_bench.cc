// Record reads and writes through DosFiles, in memory and on the host's disk,
// and the two host operations a question's files cost the most on a board
// of many questions: looking up a name that is missing (a listing of its
// directory) and rewriting a results display over last night's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.h"
#include "questions/store_channels.h"
#include "support/test_board.h"

namespace kwz::bench {
namespace {

constexpr std::int64_t kRecords = 100000;

template <class Board>
void readRecords(benchmark::State& state, Board& board) {
    board.put("DATA/KWZVANSR.1", voteBytes(kRecords, 10));
    board.files.openRecord("DATA\\KWZVANSR.1", kAnswersChannel, 2, Access::Default);
    std::array<std::uint8_t, 2> bytes{};
    std::int64_t record = 0;
    for (auto _ : state) {
        record = record % kRecords + 1;
        board.files.readRecord(kAnswersChannel, record, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    board.files.closeChannel(kAnswersChannel);
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadRecord2_Memory(benchmark::State& state) {
    test::TestBoard board;
    readRecords(state, board);
}
BENCHMARK(BM_ReadRecord2_Memory);

void BM_ReadRecord2_Posix(benchmark::State& state) {
    PosixBoard board;
    readRecords(state, board);
}
BENCHMARK(BM_ReadRecord2_Posix);

template <class Board>
void writeRecords(benchmark::State& state, Board& board) {
    board.files.openRecord("DATA\\KWZR1.RND", kVoteCountChannel, 4, Access::Default);
    const std::array<std::uint8_t, 4> bytes{1, 0, 0, 0};
    std::int64_t record = 0;
    for (auto _ : state) {
        record = record % 32 + 1;  // a vote-count file's few records, over and over
        board.files.writeRecord(kVoteCountChannel, record, bytes);
    }
    board.files.closeChannel(kVoteCountChannel);
    state.SetItemsProcessed(state.iterations());
}

void BM_WriteRecord4_Memory(benchmark::State& state) {
    test::TestBoard board;
    writeRecords(state, board);
}
BENCHMARK(BM_WriteRecord4_Memory);

void BM_WriteRecord4_Posix(benchmark::State& state) {
    PosixBoard board;
    writeRecords(state, board);
}
BENCHMARK(BM_WriteRecord4_Posix);

// The block read under the one-pass scan: 128 KiB per request.
void BM_ReadBytes128K_Posix(benchmark::State& state) {
    PosixBoard board;
    constexpr std::int64_t kFileRecords = 4 * 1024 * 1024;  // 8 MiB, stays in the page cache
    board.put("DATA/KWZVANSR.1", voteBytes(kFileRecords, 10));
    board.files.openRecord("DATA\\KWZVANSR.1", kAnswersChannel, 2, Access::Default);
    std::vector<std::uint8_t> block(128 * 1024);
    std::uint64_t offset = 0;
    for (auto _ : state) {
        const std::size_t got = board.files.readBytes(kAnswersChannel, offset, block);
        benchmark::DoNotOptimize(block.data());
        offset = got < block.size() ? 0 : offset + got;
    }
    board.files.closeChannel(kAnswersChannel);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_ReadBytes128K_Posix);

// Opening a missing file (a question's vote-count file: the old ones were
// deleted at the start of the run) in a directory of N entries; a large
// board's DATA holds about three per question. Each open creates another
// name, as the tally does; every 512 opens the files are deleted again
// through DosFiles (outside the timing), so the directory keeps its size and
// only the run's own changes ever touch it.
void BM_OpenMissingRecordFile_Posix(benchmark::State& state) {
    PosixBoard board;
    const auto entries = state.range(0);
    for (std::int64_t i = 1; i <= entries; ++i)
        board.put("DATA/KWZVANSR." + std::to_string(i % 1000) + (i >= 1000 ? "X" : ""), "");
    constexpr int kBatch = 512;
    int opened = 0;
    const auto name = [](int i) { return "DATA\\KWZR" + std::to_string(i + 1) + ".RND"; };
    for (auto _ : state) {
        board.files.openRecord(name(opened), kVoteCountChannel, 4, Access::Default);
        board.files.closeChannel(kVoteCountChannel);
        if (++opened == kBatch) {
            state.PauseTiming();
            for (int i = 0; i < kBatch; ++i) board.files.deleteFile(name(i));
            opened = 0;
            state.ResumeTiming();
        }
    }
    state.counters["listings"] = static_cast<double>(board.fs.counts().listings);
    state.counters["opens"] = static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenMissingRecordFile_Posix)
    ->ArgName("entries")
    ->Arg(10)
    ->Arg(300)
    ->Arg(2700)
    ->Unit(benchmark::kMicrosecond);

// The same open when the file exists: no listing.
void BM_OpenExistingRecordFile_Posix(benchmark::State& state) {
    PosixBoard board;
    const auto entries = state.range(0);
    for (std::int64_t i = 1; i <= entries; ++i)
        board.put("DATA/KWZVANSR." + std::to_string(i % 1000) + (i >= 1000 ? "X" : ""), "");
    board.put("DATA/KWZR1.RND", "");
    for (auto _ : state) {
        board.files.openRecord("DATA\\KWZR1.RND", kVoteCountChannel, 4, Access::Default);
        board.files.closeChannel(kVoteCountChannel);
    }
}
BENCHMARK(BM_OpenExistingRecordFile_Posix)->ArgName("entries")->Arg(10)->Arg(2700)->Unit(benchmark::kMicrosecond);

// Last night's results displays rewritten with lines of the same length:
// kRewritten files of about 1 KB, whose blocks are on the disk (synced
// before each batch, outside the timing). TextFile is DosFiles' text channel
// as it stands: the file cut to length 0 at the first store, then written.
// InPlace is the alternative: the blocks written over the old bytes and the
// file cut only at the close, only when it was longer. On a file system that
// discards freed blocks at once (ext4 mounted with discard), the cut to 0
// frees and discards the file's blocks every night.
constexpr int kRewritten = 100;
constexpr int kLines = 14;

std::string screenName(int i) { return "KWZR" + std::to_string(i) + ".MNU"; }

void prepareScreens(PosixBoard& board) {
    for (int i = 1; i <= kRewritten; ++i) board.put("MENUS/" + screenName(i), std::string(kLines * 79, 'o'));
}

void BM_RewriteScreens_TextFile_Posix(benchmark::State& state) {
    PosixBoard board;
    prepareScreens(board);
    const std::string line(77, 'x');
    for (auto _ : state) {
        state.PauseTiming();
        ::sync();
        state.ResumeTiming();
        for (int i = 1; i <= kRewritten; ++i) {
            board.files.openText("MENUS\\" + screenName(i), kResultsScreenChannel, true);
            TextOutput& out = board.files.textOutput(kResultsScreenChannel);
            for (int l = 0; l < kLines; ++l) {
                out.put(line);
                out.put("\r\n");
            }
            board.files.closeChannel(kResultsScreenChannel);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRewritten);
    state.counters["truncates/file"] = benchmark::Counter(static_cast<double>(board.fs.counts().truncates) / kRewritten,
                                                          benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RewriteScreens_TextFile_Posix)->Unit(benchmark::kMillisecond)->Iterations(20);

// Writes the bytes over the file in 512-byte blocks and cuts what is left
// beyond them; false when any host call failed, so that a benchmark never
// times less work than the run does.
bool rewriteInPlace(PosixFileSystem& fs, const std::string& path, std::span<const std::uint8_t> all) {
    auto h = fs.open(path, OpenAccess::Write, true);
    if (!h.ok()) return false;
    bool ok = true;
    for (std::size_t at = 0; ok && at < all.size(); at += 512)
        ok = fs.writeAt(h.value, at, all.subspan(at, std::min<std::size_t>(512, all.size() - at))).ok();
    const auto length = fs.length(h.value);
    ok = ok && length.ok();
    if (ok && length.value > all.size()) ok = fs.truncate(h.value, all.size()) == 0;
    return fs.close(h.value) == 0 && ok;
}

void BM_RewriteScreens_InPlace_Posix(benchmark::State& state) {
    PosixBoard board;
    prepareScreens(board);
    std::string bytes;
    for (int l = 0; l < kLines; ++l) bytes += std::string(77, 'x') + "\r\n";
    const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    for (auto _ : state) {
        state.PauseTiming();
        ::sync();
        state.ResumeTiming();
        for (int i = 1; i <= kRewritten; ++i) {
            if (!rewriteInPlace(board.posix, board.dir.path() + "/MENUS/" + screenName(i), all)) {
                state.SkipWithError("a host call of the rewrite failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kRewritten);
}
BENCHMARK(BM_RewriteScreens_InPlace_Posix)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace kwz::bench
