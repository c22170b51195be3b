#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "questions/run_context.h"

namespace kwz {

// One thing --check found. An error keeps tonight's run from completing (it
// would stop with a fatal error, or wait for another node's lock); a warning
// looks wrong but the run goes through it.
struct BoardFinding {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Warning;
    // The question's number as the door shows it now, before the compaction
    // (0: not about one question), and the number the compaction gives it.
    std::int32_t question = 0;
    std::int32_t numberAfterCompaction = 0;
    std::string dosName;   // the file as the run names it (dataDir + name); may be empty
    std::string hostPath;  // where that is on the host, when it can be resolved
    std::string text;
};

struct BoardCheck {
    std::vector<BoardFinding> findings;
    std::int32_t questionCount = 0;     // records of KWZVOTE.QTN now
    std::int32_t deletedQuestions = 0;  // of those, marked deleted
    bool hasErrors() const;
};

// Looks at the board the way tonight's run would meet it, and changes
// nothing: ctx must sit on a file system that keeps every change in memory
// (an OverlayFileSystem), because some of the run's own reads create a file
// they miss. ctx.nodeNumber is the node the run would be started for.
// hostFiles is the real file system; it is used only to try whether a file
// the run opens for writing can be opened so (opened without creating or
// truncating, and closed again).
BoardCheck checkBoard(RunContext& ctx, FileSystem& hostFiles);

// The findings one line each (host texts and board bytes made safe for a
// terminal), with a line on what the numbers mean and a verdict; quiet
// leaves only the findings. Returns the exit status: 0 when nothing would
// stop the run, 1 otherwise.
int printBoardCheck(const BoardCheck& check, std::ostream& out, bool quiet = false);

}  // namespace kwz
