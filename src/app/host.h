#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "files/clock.h"
#include "files/file_system.h"
#include "night/node_lock.h"
#include "night/run_stop.h"
#include "terminal/terminal_renderer.h"

namespace kwz {

// What the program takes from the machine it runs on. The program's own
// comes from SystemHost; a test hands in an in-memory disk, a fake clock and
// string streams, and so runs the real assembly.
struct Host {
    FileSystem& fs;
    Clock& clock;
    WallClock wallClock{};  // the dates of the JSON report
    std::ostream& out;
    std::ostream& err;
    bool outIsTerminal = false;
    RendererOptions renderer{};
    std::string workingDirectory{};         // what relative --drive roots and drive C: start from
    std::string processId{};                // tells concurrent runs' temporary files apart
    std::optional<std::string> noColour{};  // the NO_COLOR variable, when set
    std::optional<std::string> term{};      // the TERM variable, when set
    bool errIsTerminal = false;             // lines written to err would scroll the screen
    // For the nightly run: from now on the stop signals are caught; the check
    // tells whether one came. None: signals keep their usual effect.
    std::function<StopCheck()> catchStopSignals{};
    // Told where the run's own lock lies while it holds it, so that a second
    // stop signal, which ends the process at once, can remove it.
    OwnLockNotice ownLockHeld{};
};

}  // namespace kwz
