#pragma once

#include <unistd.h>

#include "files/clock.h"

namespace kwz {

// The real clock: steady time, and pauses that a key press cuts short. The
// keyboard is watched only when it is this process's terminal and the
// process is in the foreground; any other input (cron, a pipe, a background
// job) is never read, and its pauses simply run their full length.
class SystemClock : public Clock {
public:
    explicit SystemClock(int keyboardFd = STDIN_FILENO);

    TimePoint now() override;
    bool pause(int seconds) override;

private:
    int keyboardFd_;
};

}  // namespace kwz
