#pragma once

namespace kwz {

// The program's exit statuses, for cron and the board's event scheduler.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFatal = 1;  // a fatal error, or a tool that could not do its work
inline constexpr int kExitBadCommandLine = 2;
inline constexpr int kExitLockTimeout = 3;
// The run found no board where it started (no syspaths.cfg, no question
// file): it did what the door does there, but a schedule must not count
// a night that maintained nothing as a success.
inline constexpr int kExitNoBoard = 4;
// A signal that stopped the run: this plus its number, as a shell reports it.
inline constexpr int kExitSignalBase = 128;

}  // namespace kwz
