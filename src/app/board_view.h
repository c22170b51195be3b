#pragma once

#include "app/command_line.h"
#include "app/host.h"
#include "files/overlay_file_system.h"
#include "questions/board_stack.h"
#include "questions/run_observer.h"

namespace kwz {

// The overlay and the observer a view's stack stands on, built before it.
struct ViewedDisk {
    explicit ViewedDisk(FileSystem& disk) : overlay(disk) {}

    OverlayFileSystem overlay;
    RunObserver observer;
};

// --show and --check read the board through an overlay, so not even a
// missing syspaths.cfg is created on the disk.
struct BoardView : ViewedDisk, BoardStack {
    BoardView(const CommandLine& line, Host& host);
};

}  // namespace kwz
