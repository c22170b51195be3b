#pragma once

#include <memory>
#include <string>

#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "files/file_system.h"
#include "files/overlay_file_system.h"
#include "format/console.h"
#include "questions/observer_fanout.h"
#include "questions/run_context.h"
#include "questions/run_observer.h"

namespace kwz {

// Where the board's changes go: to the file system the stack is given, or
// into an overlay over it that keeps every change in memory (a dry run, a
// look at the board that must not even create a missing syspaths.cfg).
enum class BoardWrites { ToFileSystem, InMemory };

// What every run, tool, test and benchmark sets over a file system before
// the board can be read: the drive map (DOS names onto the host, relative
// ones from workingDirectory), the error trap, the DOS files through both,
// the console and the run context that holds them, its events told to the
// observers the stack listens with. Each part refers to the ones before it,
// so the order they are built in is kept here; the file system and every
// observer given must outlive the stack.
class BoardStack {
public:
    // The run's events go to observer first.
    BoardStack(FileSystem& fs, std::string workingDirectory, RunObserver& observer,
               BoardWrites writes = BoardWrites::ToFileSystem);
    // The run's events go to no one until the stack listens with an observer.
    explicit BoardStack(FileSystem& fs, std::string workingDirectory, BoardWrites writes = BoardWrites::ToFileSystem);
    BoardStack(const BoardStack&) = delete;
    BoardStack& operator=(const BoardStack&) = delete;

    // Tells observer the run's events too, after those it already tells.
    void listen(RunObserver& observer) { listeners_.add(observer); }

private:
    ObserverFanout listeners_;
    std::unique_ptr<OverlayFileSystem> overlay_;

public:
    // What the board is reached through: the overlay with BoardWrites::InMemory.
    FileSystem& fileSystem;
    DriveMap drives;
    ErrorTrap trap;
    DosFiles files;
    Console console;
    RunContext context;
};

}  // namespace kwz
