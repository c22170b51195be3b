#pragma once

#include "files/clock.h"

namespace kwz {

// The real clock: steady time, and pauses that a key press cuts short. The
// keyboard is watched only when it is this process's terminal and the
// process is in the foreground; any other input (cron, a pipe, a background
// job) is never read, and its pauses simply run their full length. On
// Windows the keyboard is standard input's console, read as key events
// without changing its modes.
class SystemClock : public Clock {
public:
    explicit SystemClock(int keyboardFd = 0);  // standard input

    TimePoint now() override;
    bool pause(int seconds) override;

private:
    int keyboardFd_;
};

}  // namespace kwz
