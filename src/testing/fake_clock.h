#pragma once

#include <cstdio>
#include <cstdlib>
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
        if (stepPerRead == Duration{} && ++readsStill_ > kMostReadsStill) waitsForEver();
        return now_;
    }

    bool pause(int seconds) override {
        pauses.push_back(seconds);
        const Duration asked = std::chrono::seconds(seconds);
        const bool cut = keyPressAfter && *keyPressAfter < asked;
        now_ += cut ? *keyPressAfter : asked;
        paused_ += cut ? *keyPressAfter : asked;
        readsStill_ = 0;
        if (paused_ > kLongestWait || pauses.size() > kMostPauses) waitsForEver();
        if (duringPause) duringPause();
        return cut;
    }

    // Calendar time moves with the steady time, from the moment the clock was made.
    std::chrono::system_clock::time_point wallNow() override {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - TimePoint{});
    }

    void advance(Duration by) {
        now_ += by;
        readsStill_ = 0;
    }
    Duration elapsed() const { return now_ - TimePoint{}; }
    int pausedSeconds() const { return std::accumulate(pauses.begin(), pauses.end(), 0); }

    std::vector<int> pauses;                // the seconds every pause asked for, in order
    int reads = 0;                          // calls of now()
    Duration stepPerRead{};                 // time that passes at every read, as in a busy run
    std::optional<Duration> keyPressAfter;  // every pause is cut short this long after it began
    std::function<void()> duringPause;      // other nodes act while the run waits

    // No test's run waits this long, pauses this often, or reads this clock
    // this often while nothing moves it: one that does would wait for ever
    // (a lock that never times out or never comes free).
    static constexpr Duration kLongestWait = std::chrono::hours(24);
    static constexpr std::size_t kMostPauses = 1'000'000;
    static constexpr int kMostReadsStill = 1'000'000;

private:
    // Ends the program at once, with a message, instead of at the test
    // runner's limit; nothing is unwound, as the code under test may catch
    // whatever would be thrown and wait on.
    [[noreturn]] static void waitsForEver() {
        std::fputs("the run waited on the fake clock beyond any test's wait: a wait that should end never does\n",
                   stderr);
        std::fflush(stderr);
        std::abort();
    }

    TimePoint now_{};
    Duration paused_{};
    int readsStill_ = 0;  // since the clock last moved
    std::chrono::system_clock::time_point wallStart_ = std::chrono::system_clock::now();
};

}  // namespace kwz::test
