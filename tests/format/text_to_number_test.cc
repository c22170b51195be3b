/*
 * Checks how textToNumber reads decimal, exponent, hexadecimal and octal text, and where it stops
 * on text that is no number. Ordinary forms share one table; long mantissas and huge exponents
 * have tests of their own. The comparisons are exact, so a result one bit off fails.
 */
#include "format/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kwz {
namespace {

TEST(TextToNumber, ReadsLikeTheDoorsBasic) {
    using namespace std::string_literals;
    // Blanks and line ends inside a decimal number are skipped, but "&H 1F" gives 0. Reading stops
    // at the first character that does not fit and keeps what came before: "&18" is octal 1, since
    // 8 is no octal digit.
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"", 0},
        {"   3   ", 3},
        {"1 2", 12},
        {"4X", 4},
        {"-2.5E1", -25},
        {"2.5", 2.5},
        {"-0.5", -0.5},
        {"+7", 7},
        {"- 5", -5},
        {"1\t2\n3\r4", 1234},
        {"\t\n 42", 42},
        {".5", 0.5},
        {"1.2.3", 1.2},
        {"12,7", 12},
        {"3e2", 300},
        {"3D2", 300},
        {"3 e - 2", 0.03},
        {"5E", 5},
        {"5E+", 5},
        {"+-5", 0},
        {"E5", 0},
        {"X12", 0},
        {"0000000000000000000000000012", 12},
        {"0.000000000000000000000000125e25", 1.25},
        {"&H1F", 31},
        {"&hff", 255},
        {"&HFFFF", 65535},
        {"&H 1F", 0},
        {"&HG", 0},
        {"&O17", 15},
        {"&o17", 15},
        {"&17", 15},
        {"&18", 1},
        {"&8", 0},
        {"&", 0},
        {"  &H10", 16},
        {"-&H10", 0},
        {"1e-400", 0},
        {"0e999999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(textToNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextToNumber, RoundsLongMantissasCorrectly) {
    EXPECT_EQ(textToNumber("0.1"), 0.1);
    EXPECT_EQ(textToNumber("123456789012345678901234567890"), 123456789012345678901234567890.0);
    EXPECT_EQ(textToNumber("2.2250738585072014E-308"), 2.2250738585072014E-308);
}

TEST(TextToNumber, HugeExponentsOverflowToInfinity) {
    EXPECT_EQ(textToNumber("1E400"), HUGE_VAL);
    EXPECT_EQ(textToNumber("-1D99999999999999999999"), -HUGE_VAL);
}

}  // namespace
}  // namespace kwz
