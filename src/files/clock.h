#pragma once

#include <chrono>
#include <functional>

namespace kwz {

// Time and the keyboard, behind an interface so waits cost tests nothing.
class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    // The calendar time that files' modification times are given in.
    virtual std::chrono::system_clock::time_point wallNow() { return std::chrono::system_clock::now(); }
    // Waits up to `seconds`; a key press ends the pause early (returns true).
    virtual bool pause(int seconds) = 0;
};

// The calendar time an output is dated with (the report's start and end,
// the site's pages), apart from Clock so a test can fix it on its own.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

}  // namespace kwz
