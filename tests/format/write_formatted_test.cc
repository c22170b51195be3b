/*
 * Checks writeFormatted byte for byte: each case formats a list of values through a template of #
 * number fields and backslash text fields into a fresh in-memory target and compares all the
 * bytes, closing CR LF included. Fixed tables pin rounding, overflow, padding, literals and
 * template restarts. Many generated singles are compared with an independent rounding done on
 * decimal digits. Failing calls go through a second helper that returns the error code together
 * with whatever was written before the throw.
 */
#include "format/write_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "format/run_error.h"
#include "string_output.h"

namespace kwz {
namespace {

// An octal escape takes at most three digits, so "\0032" is the byte 3 followed by the character
// 2. Shortening it to "\32" would make a single different byte.
const std::string kCodeB = "\003B";
const std::string kCode2 = "\0032";
const std::string kCode0 = "\0030";

std::string formatted(std::string_view templateText, const std::vector<OutputValue>& items) {
    test::StringOutput out;
    writeFormatted(out, templateText, items);
    return out.bytes;
}

// Rounding follows the value the single really holds: 2.55f lies just below 2.55 and shows 2.5,
// while 12.35f lies just above and shows 12.4. Width is judged after rounding: 99.96f becomes
// 100.0 and still fills five positions, but 999.95f becomes 1000.0, six characters, and gets the %
// mark.
TEST(WriteFormatted, NumberFieldsRoundAndOverflowAsTheDoorShowsThem) {
    const struct {
        OutputValue value;
        const char* field;
        const char* shown;
    } cases[] = {
        {std::int32_t{0}, "#####", "    0"},
        {std::int32_t{123}, "#####", "  123"},
        {std::int32_t{12345}, "#####", "12345"},
        {std::int32_t{1234567}, "#####", "%1234567"},
        {std::int32_t{-5}, "#####", "   -5"},
        {0.0f, "###.#", "  0.0"},
        {0.5f, "###.#", "  0.5"},
        {0.04f, "###.#", "  0.0"},
        {0.05f, "###.#", "  0.1"},
        {6.25f, "###.#", "  6.3"},
        {2.55f, "###.#", "  2.5"},
        {12.345f, "###.#", " 12.3"},
        {12.35f, "###.#", " 12.4"},
        {33.333332f, "###.#", " 33.3"},
        {99.96f, "###.#", "100.0"},
        {100.0f, "###.#", "100.0"},
        {999.95f, "###.#", "%1000.0"},
        {-5.0f, "###.#", " -5.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.field, {c.value}), std::string(c.shown) + "\r\n") << c.shown;
    }
}

// In these cases an overflowing number of up to nine characters stays plain after the %, and a
// longer one turns to exponent form: 123456789 stays, while -123456789, ten with its sign, does
// not. A negative value rounded to zero keeps its minus, but negative zero shows none.
TEST(WriteFormatted, NumberFieldEdges) {
    const struct {
        OutputValue value;
        const char* field;
        const char* shown;
    } cases[] = {
        {std::int16_t{5}, "###.#", "  5.0"},
        {std::int16_t{-32768}, "#####", "%-32768"},
        {-12.25f, "###.#", "-12.3"},  // the magnitude rounds, whatever the sign
        {-0.04f, "###.#", " -0.0"},
        {-0.0f, "###.#", "  0.0"},
        {0.96f, "#.#", "1.0"},
        {6.25f, "#.####", "6.2500"},
        {0.5f, ".#", ".5"},  // no position left for the 0
        {-0.5f, ".#", "%-.5"},
        {1.5f, ".#", "%1.5"},
        {std::int32_t{123456789}, "#####", "%123456789"},
        {std::int32_t{2147483647}, "#####", "%2.147484E+09"},
        {std::int32_t{-123456789}, "#####", "%-1.234568E+08"},
        {1e20f, "###.#", "%1.000000E+20"},
        {12345678.0f, "###.#", "%1.234568E+07"},
        {1234567.0f, "###.#", "%1234567.0"},
        {1e16f, "#################", "10000000272564220"},  // 16 digits held, the 17th place a 0
        {1e-30f, "###.#", "  0.0"},
        {std::nanf(""), "###.#", "%NAN"},
        {-HUGE_VALF, "###.#", "%-INF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.field, {c.value}), std::string(c.shown) + "\r\n") << c.shown;
    }
}

// A single rounded half away from zero from all the decimal digits of its
// exact value (glibc prints them), shown as a 12-position field shows it.
std::string exactlyRounded(float value, int decimals) {
    char text[256];
    // A single has at most 149 decimals, so 160 print it exactly and the digit test below sees no
    // earlier rounding. The longest text, 39 digits, a point and 160 decimals, fits the buffer.
    std::snprintf(text, sizeof text, "%.160f", std::fabs(static_cast<double>(value)));
    const std::string exact(text);
    const std::size_t point = exact.find('.');
    // The leading 0 gives a carry somewhere to stop: 9.96 at one decimal is 099 here, and rounding
    // up makes it 100, shown as 10.0.
    std::string scaled = "0" + exact.substr(0, point) + exact.substr(point + 1, static_cast<std::size_t>(decimals));
    if (exact[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
        std::size_t i = scaled.size();
        while (scaled[--i] == '9') scaled[i] = '0';
        ++scaled[i];
    }
    // When all digits are zero the search returns npos, which min turns into the full length,
    // leaving an empty string.
    scaled.erase(0, std::min(scaled.find_first_not_of('0'), scaled.size()));
    // Pads to one digit more than the decimals, so a 0 stands before the point: 0.04 at one
    // decimal goes from empty to 00, then 0.0.
    scaled.insert(0, std::string(static_cast<std::size_t>(decimals) + 1 -
                                     std::min(scaled.size(), static_cast<std::size_t>(decimals) + 1),
                                 '0'));
    std::string shown = scaled.substr(0, scaled.size() - static_cast<std::size_t>(decimals));
    if (decimals > 0) shown += "." + scaled.substr(scaled.size() - static_cast<std::size_t>(decimals));
    if (value < 0.0f) shown.insert(0, "-");
    const std::size_t width = 12 + (decimals > 0 ? 1 + static_cast<std::size_t>(decimals) : 0);
    // The subtraction must not wrap: the test's magnitudes stay below 2 to the 36th, so eleven
    // digits and a minus fill the twelve positions at most.
    return std::string(width - shown.size(), ' ') + shown;
}

TEST(WriteFormatted, SinglesRoundFromTheirExactValue) {
    std::vector<float> values;
    // Small integers over powers of two are exact in a single and include true ties, such as 25/4
    // = 6.25 at one decimal.
    for (int k = -64; k <= 64; ++k) {
        for (int shift = 0; shift <= 12; ++shift) values.push_back(std::ldexp(static_cast<float>(k), -shift));
    }
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        // 8388608 is 2 to the 23rd, the number of fraction steps in a single, so the sum is exact
        // and lies from 1 up to but not including 2.
        const float magnitude = std::ldexp(1.0f + static_cast<float>(random() % 8388608) / 8388608.0f,
                                           static_cast<int>(random() % 56) - 20);
        values.push_back(random() % 2 == 0 ? magnitude : -magnitude);
        values.push_back(static_cast<float>(static_cast<double>(random() % 2000000) / 1000.0));
    }
    for (int decimals : {0, 1, 2, 4}) {
        const std::string field =
            std::string(12, '#') + (decimals > 0 ? "." + std::string(static_cast<std::size_t>(decimals), '#') : "");
        for (float value : values) {
            ASSERT_EQ(formatted(field, {value}), exactlyRounded(value, decimals) + "\r\n")
                << std::hexfloat << value << " at " << decimals << " decimals";
        }
    }
}

// A text field is as wide as its two backslashes and the spaces between: 57 spaces make 59
// positions. NUL and 0x1a pass through as ordinary characters, hence the explicit lengths.
TEST(WriteFormatted, TextFieldsCutOrPadToTheirWidth) {
    EXPECT_EQ(formatted("\\\\", {kCodeB}), kCodeB + "\r\n");
    EXPECT_EQ(formatted("\\\\", {std::string("x")}), "x \r\n");
    EXPECT_EQ(formatted("\\\\", {std::string("")}), "  \r\n");
    const std::string seventy(70, 'a');
    EXPECT_EQ(formatted("\\" + std::string(57, ' ') + "\\", {seventy}), seventy.substr(0, 59) + "\r\n");
    EXPECT_EQ(formatted("[\\ \\]", {std::string("\0\x1a", 2)}), std::string("[\0\x1a ]\r\n", 7));
}

// The last field has 56 positions and the text with its code takes 22, leaving 34 spaces. The %
// here belongs to the text and marks no overflow.
TEST(WriteFormatted, NotVotedLineIs72Characters) {
    const std::string notVotedTemplate = "\\\\##### \\\\###.# \\" + std::string(54, ' ') + "\\";
    const std::string text = "%     Has Not Voted!" + kCode0;
    const std::string line = formatted(notVotedTemplate, {kCodeB, std::int32_t{5}, kCode2, 25.0f, text});
    EXPECT_EQ(line, kCodeB + "    5 " + kCode2 + " 25.0 " + text + std::string(34, ' ') + "\r\n");
    EXPECT_EQ(line.size(), 72u + 2u);
}

// The backslash after the 57 spaces closes the long field, so the two after it form a field of
// their own. The parts before the code take 16 + 59 = 75 columns.
TEST(WriteFormatted, AnswerLineKeepsTheClosingCodeInColumns76And77) {
    const std::string answerTemplate = "\\\\##### \\\\###.# \\" + std::string(57, ' ') + "\\\\\\";
    const float percent = static_cast<float>(400.0 / 7.0);
    EXPECT_EQ(formatted(answerTemplate, {kCodeB, std::int32_t{4}, kCode2, percent, std::string("%Monday"), kCode0}),
              kCodeB + "    4 " + kCode2 + " 57.1 %Monday" + std::string(52, ' ') + kCode0 + "\r\n");
}

// Once the items run out, literals are still written up to the next field, so one item in "## /
// ##" gives " 1 / ". Items left over restart the template, its literals included. A backslash
// without a partner across spaces alone is a literal.
TEST(WriteFormatted, LiteralsAroundFieldsAndTheTemplateStartingAgain) {
    const struct {
        const char* templateText;
        std::vector<OutputValue> items;
        const char* line;
    } cases[] = {
        {"[##]", {std::int32_t{1}}, "[ 1]"},
        {"## x", {std::int32_t{1}, std::int32_t{2}}, " 1 x 2 x"},
        {"## / ##", {std::int32_t{1}}, " 1 / "},
        {"ab##", {}, "ab"},
        {"\\ \\=#", {std::string("abc"), std::int32_t{1}, std::string("d")}, "abc=1d  ="},
        {"\\x\\ #", {std::int32_t{7}}, "\\x\\ 7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.templateText, c.items), std::string(c.line) + "\r\n") << c.templateText;
    }
}

// Returns 0 when nothing is thrown. Both paths fill written, so bytes sent before a failure can be
// seen.
int failureCode(std::string_view templateText, const std::vector<OutputValue>& items, std::string& written) {
    test::StringOutput out;
    try {
        writeFormatted(out, templateText, items);
    } catch (const RunError& e) {
        written = out.bytes;
        return e.code();
    }
    written = out.bytes;
    return 0;
}

// Code 5 is for a template without a field, even with no items to write, and 13 for a value whose
// kind does not suit its field. In the last case the third item meets the text field again after
// two good ones, so the empty output shows that kinds are checked before the first byte goes out.
TEST(WriteFormatted, WrongKindsAndFieldlessTemplatesFailBeforeWriting) {
    const struct {
        const char* templateText;
        std::vector<OutputValue> items;
        int code;
    } cases[] = {
        {"no field", {std::int32_t{1}}, 5},
        {"\\ x", {std::string("a")}, 5},
        {"", {}, 5},
        {"#####", {std::string("5")}, 13},
        {"\\\\", {std::int16_t{5}}, 13},
        {"\\\\", {1.0f}, 13},
        {"\\\\##", {std::string("a"), std::int32_t{1}, std::int32_t{2}}, 13},  // wrong only after a restart
    };
    for (const auto& c : cases) {
        std::string written;
        EXPECT_EQ(failureCode(c.templateText, c.items, written), c.code) << c.templateText;
        EXPECT_EQ(written, "") << c.templateText;
    }
}

}  // namespace
}  // namespace kwz
