#pragma once

#include <string>
#include <vector>

struct termios;  // the POSIX terminal modes

namespace kwz {

// SIGTERM (systemd stopping the unit, a shutdown), SIGINT (Ctrl-C) and
// SIGHUP (a closed terminal) ask the run to stop at its next safe point,
// so the door's lock is not left behind. A second one while the run is
// stopping ends the process at once, with the terminal's modes put back,
// the run's own lock removed unless a compaction journal is on disk, and
// 128 + its number as the exit status. What a signal handler may touch
// cannot live in the run context, so this is the one state of the process.
// POSIX signals here (posix_stop_signals.cc); a Windows console's Ctrl-C and
// close events would come through a windows_stop_signals.cc.
class StopSignals {
public:
    // Installs the handlers; a second call changes nothing.
    static void install();
    static bool installed();
    // Whether the handler for this signal is ours.
    static bool handles(int signal);
    // The signal that asked the run to stop, or 0.
    static int pending();

    // The modes a hard stop puts back on fd while a pause has changed them.
    static void keepTerminalModes(int fd, const termios& modes);
    static void forgetTerminalModes();

    // The door's lock while this run holds it: a hard stop removes lockPath
    // if it holds exactly lockText and none of journalPaths exists (the next
    // run of this node needs the lock kept while a journal waits).
    static void removeLockOnHardStop(const std::string& lockPath, const std::string& lockText,
                                     const std::vector<std::string>& journalPaths);
    static void keepLockOnHardStop();
};

// The exit status of a run stopped by a signal.
constexpr int exitStatusForSignal(int signal) { return 128 + signal; }

}  // namespace kwz
