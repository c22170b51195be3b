#include "terminal/system_clock.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace kwz {

namespace {

using SteadyClock = std::chrono::steady_clock;

DWORD millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Waits on the console's input for a key going down. The events are taken
// from the input as they come (a mouse move or a resize is no key press),
// and the console's modes are left as the sysop has them.
bool waitForKey(HANDLE input, SteadyClock::time_point deadline) {
    for (;;) {
        const DWORD timeout = millisecondsUntil(deadline);
        if (timeout == 0) return false;
        const DWORD waited = ::WaitForSingleObject(input, timeout);
        if (waited == WAIT_TIMEOUT) return false;
        std::array<INPUT_RECORD, 16> events{};
        DWORD got = 0;
        if (waited != WAIT_OBJECT_0 ||
            !::ReadConsoleInputW(input, events.data(), static_cast<DWORD>(events.size()), &got)) {
            // No key can come: the pause just runs out.
            std::this_thread::sleep_until(deadline);
            return false;
        }
        for (DWORD i = 0; i < got; ++i) {
            if (events[i].EventType == KEY_EVENT && events[i].Event.KeyEvent.bKeyDown) return true;
        }
    }
}

}  // namespace

SystemClock::SystemClock(int keyboardFd) : keyboardFd_(keyboardFd) {}

SystemClock::TimePoint SystemClock::now() { return SteadyClock::now(); }

bool SystemClock::pause(int seconds) {
    if (seconds <= 0) return false;
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::seconds(seconds);
    // Only standard input can be a console's; a scheduled task has none.
    HANDLE input = keyboardFd_ == 0 ? ::GetStdHandle(STD_INPUT_HANDLE) : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (input != INVALID_HANDLE_VALUE && input != nullptr && ::GetConsoleMode(input, &mode)) {
        return waitForKey(input, deadline);
    }
    std::this_thread::sleep_until(deadline);
    return false;
}

}  // namespace kwz
