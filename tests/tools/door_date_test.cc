/*
 * Checks how a date stored as six digits, month, day and two-digit year, becomes a calendar day or
 * no date at all, and how days and moments are written for people and for machines.
 */
#include "tools/door_date.h"

#include <gtest/gtest.h>

#include <string>

namespace kwz {
namespace {

TEST(DoorDate, SixDigitsAreADayWithTheirYearReadInTheWindow) {
    struct Case {
        const char* stored;
        const char* written;  // nullptr: no date
        const char* iso;
    };
    // Years 80 to 99 belong to the 1900s and 00 to 79 to the 2000s, so 010180 is 1980 and 123179
    // is 2079. The century is settled before the leap-year test: 022900 is valid because 2000 was
    // a leap year.
    const Case cases[] = {
        {"031596", "15 March 1996", "1996-03-15"},
        {"010180", "1 January 1980", "1980-01-01"},
        {"123179", "31 December 2079", "2079-12-31"},
        {"121526", "15 December 2026", "2026-12-15"},
        {"022900", "29 February 2000", "2000-02-29"},
        {"022924", "29 February 2024", "2024-02-29"},
        {"022997", nullptr, nullptr},  // 1997 is no leap year
        {"043196", nullptr, nullptr},
        {"130196", nullptr, nullptr},
        {"000196", nullptr, nullptr},
        {"010096", nullptr, nullptr},
        {"0315 6", nullptr, nullptr},
        {"03159", nullptr, nullptr},
        {"0315966", nullptr, nullptr},
        {"      ", nullptr, nullptr},
        {"3/15/9", nullptr, nullptr},
        {"-31596", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto date = doorDate(c.stored);
        ASSERT_EQ(date.has_value(), c.written != nullptr);
        if (!date) continue;
        EXPECT_EQ(writtenDate(*date), c.written);
        EXPECT_EQ(isoDate(*date), c.iso);
    }
}

TEST(DoorDate, AMomentIsWrittenInUtcToTheMinuteAndToTheSecondForMachines) {
    using namespace std::chrono;
    // The 59.9 seconds are cut off, not rounded: the minute stays 04:07 and the second 59.
    const auto time = sys_days{year{2024} / 3 / 5} + hours{4} + minutes{7} + seconds{59} + milliseconds{900};
    EXPECT_EQ(writtenTime(time), "5 March 2024, 04:07 UTC");
    EXPECT_EQ(isoTime(time), "2024-03-05T04:07:59Z");
}

}  // namespace
}  // namespace kwz
