#pragma once

#include <string>

#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "files/file_system.h"
#include "format/console.h"
#include "questions/run_context.h"
#include "questions/run_observer.h"

namespace kwz {

// What every run, tool, test and benchmark sets over a file system before
// the board can be read: the drive map (DOS names onto the host, relative
// ones from workingDirectory), the error trap, the DOS files through both,
// the console and the run context that holds them. Built in that order; the
// file system and the observer must outlive it.
struct BoardStack {
    BoardStack(FileSystem& fs, std::string workingDirectory, RunObserver& observer)
        : drives(fs, std::move(workingDirectory)), files(fs, drives, trap), context(files, console, observer) {}
    BoardStack(const BoardStack&) = delete;
    BoardStack& operator=(const BoardStack&) = delete;

    DriveMap drives;
    ErrorTrap trap;
    DosFiles files;
    Console console;
    RunContext context;
};

}  // namespace kwz
