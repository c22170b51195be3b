// Looking up names that are missing in a directory of many entries, as the
// nightly run does for every file it creates: with the directory's index
// checked against its stamp, and with a listing every time (a file system
// that gives no stamps), on the host's disk.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "files/posix_file_system.h"
#include "testing/forwarding_file_system.h"

namespace kwz {
namespace {

struct HostDisk {
    PosixFileSystem disk;
};

// The host's disk with directory stamps hidden: every missing name is listed for.
struct StamplessFileSystem : HostDisk, test::ForwardingFileSystem {
    StamplessFileSystem() : ForwardingFileSystem(disk) { withoutStamps = true; }
};

// A directory DATA of `entries` answers files under a fresh /tmp directory.
class BoardDirectory {
public:
    explicit BoardDirectory(std::int64_t entries) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kdXXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/DATA");
        for (std::int64_t n = 1; n <= entries; ++n) std::ofstream(root_ + "/DATA/KWZVANSR." + std::to_string(n));
    }
    ~BoardDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    BoardDirectory(const BoardDirectory&) = delete;
    BoardDirectory& operator=(const BoardDirectory&) = delete;

    const std::string& root() const { return root_; }

private:
    std::string root_;
};

template <class Fs>
void lookUpMissing(benchmark::State& state) {
    BoardDirectory board(state.range(0));
    Fs fs;
    DriveMap drives{fs, board.root()};
    std::int64_t n = 0;
    for (auto _ : state) {
        ResolvedName name =
            drives.resolve("DATA\\KWZR" + std::to_string(++n % 1000) + ".RND", false, AbsenceCheck::OwnChanges);
        benchmark::DoNotOptimize(name.kind);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MissingName_Indexed(benchmark::State& state) { lookUpMissing<PosixFileSystem>(state); }
BENCHMARK(BM_MissingName_Indexed)->ArgName("entries")->Arg(100)->Arg(2000);

void BM_MissingName_Listed(benchmark::State& state) { lookUpMissing<StamplessFileSystem>(state); }
BENCHMARK(BM_MissingName_Listed)->ArgName("entries")->Arg(100)->Arg(2000);

// The run's own steady stream of changes: a file created through an open,
// then deleted, so the directory keeps its size.
template <class Fs>
void createAndDelete(benchmark::State& state) {
    BoardDirectory board(state.range(0));
    Fs fs;
    DriveMap drives{fs, board.root()};
    ErrorTrap trap;
    DosFiles files{fs, drives, trap};
    std::int64_t n = 0;
    for (auto _ : state) {
        const std::string name = "DATA\\KWZR" + std::to_string(++n % 1000) + ".RND";
        files.openRecord(name, 34, 4, Access::Default);
        files.closeChannel(34);
        files.deleteFile(name);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CreateAndDelete_Indexed(benchmark::State& state) { createAndDelete<PosixFileSystem>(state); }
BENCHMARK(BM_CreateAndDelete_Indexed)->ArgName("entries")->Arg(100)->Arg(2000);

void BM_CreateAndDelete_Listed(benchmark::State& state) { createAndDelete<StamplessFileSystem>(state); }
BENCHMARK(BM_CreateAndDelete_Listed)->ArgName("entries")->Arg(100)->Arg(2000);

}  // namespace
}  // namespace kwz
