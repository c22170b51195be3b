#pragma once

#include <string>
#include <vector>

#include "compaction_board.h"
#include "files/dos_files.h"
#include "format/console.h"
#include "questions/board_stack.h"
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

// The door adding a question while no lock keeps it out (a sysop removed
// the one a stopped run kept): its record goes after the whole records of
// KWZVOTE.QTN as it stands, its answers file and answer menu are made under
// the number that gives it. Returns that number.
struct DoorQuestion {
    std::string text = "Added by the door";
    std::string menu = TestBoard::lines({"Yes, the door's", "No, the door's"});
    std::string votes = TestBoard::voteBytes({2, 0, 1, 2, 2});
};

inline int addQuestionAsTheDoor(CompactionBoard& board, const DoorQuestion& door = {}) {
    auto questions = board.has("DATA/KWZVOTE.QTN") ? board.get("DATA/KWZVOTE.QTN") : std::string();
    const int number = static_cast<int>(questions.size() / QuestionRecord::kSize) + 1;
    questions.resize(static_cast<std::size_t>(number - 1) * QuestionRecord::kSize);
    board.put("DATA/KWZVOTE.QTN", questions + TestBoard::recordBytes({TestBoard::question(door.text, "010527", 2, 1)}));
    board.put(TestBoard::pathOf(QuestionFileKind::AnswersFile, number), door.votes);
    board.put(TestBoard::pathOf(QuestionFileKind::AnswerMenu, number), door.menu);
    return number;
}

// One run of the program on a file system that outlives it: a run stopped
// by a crash is followed by a fresh one, with nothing carried over in memory.
struct Session {
    explicit Session(MemoryFileSystem& fs) : stack(fs, "/board") {
        ctx.dataDir = "DATA\\";
        ctx.menuDir = "MENUS\\";
    }
    BoardStack stack;
    DosFiles& files = stack.files;
    Console& console = stack.console;
    RunContext& ctx = stack.context;
};

}  // namespace kwz::test
