#include "app/board_view.h"

#include "app/drive_roots.h"

namespace kwz {

BoardView::BoardView(const CommandLine& line, Host& host)
    : ViewedDisk(host.fs), BoardStack(overlay, host.workingDirectory, observer) {
    mapDrives(drives, line.drives, host.workingDirectory);
}

}  // namespace kwz
