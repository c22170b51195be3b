#pragma once

#include <functional>
#include <numeric>
#include <optional>
#include <vector>

#include "files/clock.h"

namespace kwz::test {

// Time that moves only when the run pauses or the test moves it, so a wait
// of minutes costs a test nothing; a key is pressed only when the test says.
class FakeClock : public Clock {
public:
    TimePoint now() override {
        ++reads;
        now_ += stepPerRead;
        return now_;
    }

    bool pause(int seconds) override {
        pauses.push_back(seconds);
        const Duration asked = std::chrono::seconds(seconds);
        const bool cut = keyPressAfter && *keyPressAfter < asked;
        now_ += cut ? *keyPressAfter : asked;
        if (duringPause) duringPause();
        return cut;
    }

    // Calendar time moves with the steady time, from the moment the clock was made.
    std::chrono::system_clock::time_point wallNow() override {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - TimePoint{});
    }

    void advance(Duration by) { now_ += by; }
    Duration elapsed() const { return now_ - TimePoint{}; }
    int pausedSeconds() const { return std::accumulate(pauses.begin(), pauses.end(), 0); }

    std::vector<int> pauses;                // the seconds every pause asked for, in order
    int reads = 0;                          // calls of now()
    Duration stepPerRead{};                 // time that passes at every read, as in a busy run
    std::optional<Duration> keyPressAfter;  // every pause is cut short this long after it began
    std::function<void()> duringPause;      // other nodes act while the run waits

private:
    TimePoint now_{};
    std::chrono::system_clock::time_point wallStart_ = std::chrono::system_clock::now();
};

}  // namespace kwz::test
