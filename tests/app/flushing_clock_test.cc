#include "app/flushing_clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "format/console.h"
#include "testing/fake_clock.h"

namespace kwz {
namespace {

// The empty lock's grace is measured in calendar time: under a test's clock
// the wrapper must hand that clock's calendar on, or the wait would run on
// real time while every pause returns at once.
TEST(FlushingClock, TimeAndCalendarAreTheWrappedClocks) {
    test::FakeClock fake;
    Console console;
    FlushingClock clock(fake, nullptr, console);
    const auto wallBefore = clock.wallNow();
    const auto before = clock.now();

    clock.pause(6);

    EXPECT_EQ(clock.now() - before, std::chrono::seconds(6));
    EXPECT_EQ(clock.wallNow() - wallBefore, std::chrono::seconds(6));
    EXPECT_EQ(fake.pauses, std::vector<int>{6});
}

}  // namespace
}  // namespace kwz
