#pragma once

#include "app/command_line.h"
#include "app/host.h"
#include "questions/board_stack.h"

namespace kwz {

// --show and --check read the board with every change kept in memory, so
// not even a missing syspaths.cfg is created on the disk.
struct BoardView : BoardStack {
    BoardView(const CommandLine& line, Host& host);
};

}  // namespace kwz
