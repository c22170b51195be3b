/*
 * Builds the in-memory board stack first, then maps the command line's drives into it.
 */
#include "app/board_view.h"

#include "app/drive_roots.h"

namespace kwz {

BoardView::BoardView(const CommandLine& line, Host& host)
    : BoardStack(host.fs, host.workingDirectory, BoardWrites::InMemory) {
    mapDrives(drives, line.drives, host.workingDirectory);
}

}  // namespace kwz
