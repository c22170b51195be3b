/*
 * Checks how doubles become 16-bit and 32-bit integers: rounded to the nearest, with halves going
 * to the even neighbour, and a RunError carrying the caller's code when the result does not fit.
 */
#include "format/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "format/run_error.h"

namespace kwz {
namespace {

// The value just under one half must give 0, which adding 0.5 and cutting off could get wrong. The
// range applies to the rounded result: -32768.5 goes to the even -32768 and is accepted.
TEST(NarrowToInt16, NearestWithHalvesToEven) {
    const struct {
        double value;
        std::int16_t whole;
        // clang-format off
    } cases[] = {
        {2.5, 2},      {3.5, 4},       {-0.5, 0},       {-1.5, -2},     {-2.5, -2},
        {0.4999999999999999, 0},       {2.5000000000000004, 3},         {7.0, 7},
        {32767.4, 32767},              {-32768.5, -32768},              {32766.5, 32766},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(narrowToInt16(c.value, 6), c.whole) << c.value;
}

TEST(NarrowToInt32, NearestWithHalvesToEven) {
    const struct {
        double value;
        std::int32_t whole;
    } cases[] = {
        {2147483647.4, 2147483647},
        {-2147483648.5, std::numeric_limits<std::int32_t>::min()},
        {1048575.5, 1048576},
        {-40000.5, -40000},
    };
    for (const auto& c : cases) EXPECT_EQ(narrowToInt32(c.value, 6), c.whole) << c.value;
}

// Returns 0 when nothing is thrown, so callers have to pass a code other than 0 to tell the two
// apart.
int failureCode(auto narrow, double value, int failCode) {
    try {
        narrow(value, failCode);
    } catch (const RunError& e) {
        return e.code();
    }
    return 0;
}

TEST(Narrowing, OutOfRangeOrNotANumberFailsWithTheCallersCode) {
    const auto to16 = [](double v, int code) { return narrowToInt16(v, code); };
    const auto to32 = [](double v, int code) { return narrowToInt32(v, code); };
    // 32767.5 is a tie that goes to the even 32768, one too many, and -32768.6 rounds to -32769.
    for (const double value : {32768.0, 32767.5, -32769.0, -32768.6, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_EQ(failureCode(to16, value, 6), 6) << value;
    }
    // Another code than above, which shows that it is passed through and not fixed.
    for (const double value : {2147483648.0, 2147483647.5, -2147483649.0, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(failureCode(to32, value, 11), 11) << value;
    }
}

}  // namespace
}  // namespace kwz
