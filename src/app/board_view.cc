/*
 * Builds later members from earlier ones, so their declaration order counts, then maps the drives.
 */
#include "app/board_view.h"

#include "app/drive_roots.h"

namespace kwz {

BoardView::BoardView(const CommandLine& line, Host& host)
    : overlay(host.fs), drives(overlay, host.workingDirectory), files(overlay, drives, trap),
      context(files, console, observer) {
    mapDrives(drives, line.drives, host.workingDirectory);
}

}  // namespace kwz
