#pragma once

#include <string>
#include <vector>

#include "compaction_board.h"
#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "format/console.h"
#include "questions/run_context.h"
#include "testing/memory_file_system.h"

namespace kwz::test {

// Boards for the crash tests: where the deletions lie, and files beyond the
// questions, which the run must leave alone.
struct CrashBoard {
    const char* name;
    std::string pattern;
    std::vector<int> filesBeyond;
    bool partialRecord = false;
};

inline const std::vector<CrashBoard>& crashBoards() {
    static const std::vector<CrashBoard> boards = {
        {"deletions at the start", "ddkkk", {}},
        {"deletion in the middle", "kkdkk", {}},
        {"deletion at the end", "kkkd", {}},
        {"all deleted", "ddd", {}},
        {"none deleted", "kkk", {}},
        {"none deleted, trailing partial record", "kkk", {}, true},
        {"more files than questions", "kdkdk", {6, 7}},
    };
    return boards;
}

inline void putCrashBoard(CompactionBoard& board, const CrashBoard& crash) {
    board.putPattern(crash.pattern);
    for (int n : crash.filesBeyond) board.putFilesOf(n);
    if (crash.partialRecord) board.put("DATA/KWZVOTE.QTN", board.get("DATA/KWZVOTE.QTN") + "torn");
}

// One run of the program on a file system that outlives it: a run stopped
// by a crash is followed by a fresh one, with nothing carried over in memory.
struct Session {
    explicit Session(MemoryFileSystem& fs) : drives(fs, "/board"), files(fs, drives, trap) {
        ctx.dataDir = "DATA\\";
        ctx.menuDir = "MENUS\\";
    }
    DriveMap drives;
    ErrorTrap trap;
    DosFiles files;
    Console console;
    RunObserver observer;
    RunContext ctx{files, console, observer};
};

}  // namespace kwz::test
