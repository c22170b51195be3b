/*
 * Checks the text form of integers and single-precision numbers, where the first position holds a
 * minus sign or a space.
 */
#include "format/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kwz {
namespace {

TEST(NumberToText, SignPositionThenDigits) {
    const struct {
        std::int32_t value;
        const char* text;
    } cases[] = {
        {0, " 0"},
        {7, " 7"},
        {-1, "-1"},
        {-42, "-42"},
        {2147483647, " 2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberToText(c.value), c.text) << c.value;
        char buffer[kNumberTextCapacity];
        // The buffer version must agree with the string version, and its return value marks where
        // the text ends.
        EXPECT_EQ(std::string(buffer, writeNumberText(c.value, buffer)), c.text) << c.value;
    }
}

// 57.142857 is rounded to seven digits, 1e7 would need eight and so takes an exponent, and
// negative zero shows no sign.
TEST(SingleText, SevenSignificantDigitsWithoutLeadingZero) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {25.0f, " 25"}, {0.5f, " .5"}, {-0.5f, "-.5"}, {57.142857f, " 57.14286"}, {1e7f, " 1E+07"}, {-0.0f, " 0"},
    };
    for (const auto& c : cases) {
        char buffer[kSingleTextCapacity];
        EXPECT_EQ(std::string(buffer, writeSingleText(c.value, buffer)), c.text) << c.value;
    }
}

}  // namespace
}  // namespace kwz
