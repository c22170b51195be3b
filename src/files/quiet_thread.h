#pragma once

#include <functional>
#include <thread>

namespace kwz {

// Starts a thread that never takes the signals that ask the program to stop
// (SIGINT, SIGTERM, SIGHUP), so they reach the thread that runs the night:
// it stops at its safe points, and when asked twice ends the process before
// any step of the run can slip in between. Throws std::system_error as
// std::thread does. Windows' console events come on a thread of their own.
// On Linux the thread starts on another of the processors its creator may
// use, so it begins at once rather than behind its creator's own work.
std::thread startQuietThread(std::function<void()> work);

}  // namespace kwz
