#pragma once

#include "files/clock.h"
#include "format/console.h"
#include "terminal/terminal_renderer.h"

namespace kwz {

// The run's pauses (the lock wait) first draw what the throttle held back,
// so the waiting message is on the terminal while the run waits.
class FlushingClock : public Clock {
public:
    FlushingClock(Clock& clock, TerminalRenderer* renderer, const Console& console)
        : clock_(clock), renderer_(renderer), console_(console) {}

    TimePoint now() override { return clock_.now(); }
    // The calendar time is the wrapped clock's too: the empty lock's grace is
    // measured in it, and under a clock of the tests' it must move with the pauses.
    std::chrono::system_clock::time_point wallNow() override { return clock_.wallNow(); }
    bool pause(int seconds) override {
        if (renderer_) renderer_->flush(console_);
        return clock_.pause(seconds);
    }

private:
    Clock& clock_;
    TerminalRenderer* renderer_;
    const Console& console_;
};

}  // namespace kwz
