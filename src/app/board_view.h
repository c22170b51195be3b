#pragma once

#include "app/command_line.h"
#include "app/host.h"
#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "files/overlay_file_system.h"
#include "format/console.h"
#include "questions/run_context.h"
#include "questions/run_observer.h"

namespace kwz {

// --show and --check read the board through an overlay, so not even a
// missing syspaths.cfg is created on the disk.
struct BoardView {
    BoardView(const CommandLine& line, Host& host);

    OverlayFileSystem overlay;
    DriveMap drives;
    ErrorTrap trap;
    DosFiles files;
    Console console;
    RunObserver observer;
    RunContext context;
};

}  // namespace kwz
