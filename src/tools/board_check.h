#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "files/file_system.h"
#include "questions/run_context.h"
#include "tools/board_finding.h"

namespace kwz {

struct BoardCheck {
    std::vector<BoardFinding> findings;
    std::int32_t questionCount = 0;     // records of KWZVOTE.QTN now
    std::int32_t deletedQuestions = 0;  // of those, marked deleted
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
