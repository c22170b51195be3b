/*
 * Checks that reportTime gives UTC text with three decimals and a closing Z, keeping the .250 of
 * kStart and writing .000 for the epoch, where no milliseconds are set.
 */
#include "report/report_time.h"

#include <gtest/gtest.h>

namespace kwz {
namespace {

const std::chrono::system_clock::time_point kStart = std::chrono::sys_days{std::chrono::year{2024} / 3 / 15} +
                                                     std::chrono::hours{4} + std::chrono::minutes{30} +
                                                     std::chrono::milliseconds{250};

TEST(ReportTime, UtcWithMilliseconds) {
    EXPECT_EQ(reportTime(kStart), "2024-03-15T04:30:00.250Z");
    EXPECT_EQ(reportTime(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace kwz
