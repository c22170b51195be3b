#include "format/write_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "format/run_error.h"
#include "string_output.h"

namespace kwz {
namespace {

const std::string kCodeB = "\003B";
const std::string kCode2 = "\0032";
const std::string kCode0 = "\0030";

std::string formatted(std::string_view templateText, const std::vector<OutputValue>& items) {
    test::StringOutput out;
    writeFormatted(out, templateText, items);
    return out.bytes;
}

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
        {1e-30f, "###.#", "  0.0"},
        {std::nanf(""), "###.#", "%NAN"},
        {-HUGE_VALF, "###.#", "%-INF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.field, {c.value}), std::string(c.shown) + "\r\n") << c.shown;
    }
}

TEST(WriteFormatted, TextFieldsCutOrPadToTheirWidth) {
    EXPECT_EQ(formatted("\\\\", {kCodeB}), kCodeB + "\r\n");
    EXPECT_EQ(formatted("\\\\", {std::string("x")}), "x \r\n");
    EXPECT_EQ(formatted("\\\\", {std::string("")}), "  \r\n");
    const std::string seventy(70, 'a');
    EXPECT_EQ(formatted("\\" + std::string(57, ' ') + "\\", {seventy}), seventy.substr(0, 59) + "\r\n");
    EXPECT_EQ(formatted("[\\ \\]", {std::string("\0\x1a", 2)}), std::string("[\0\x1a ]\r\n", 7));
}

TEST(WriteFormatted, NotVotedLineIs72Characters) {
    const std::string notVotedTemplate = "\\\\##### \\\\###.# \\" + std::string(54, ' ') + "\\";
    const std::string text = "%     Has Not Voted!" + kCode0;
    const std::string line = formatted(notVotedTemplate, {kCodeB, std::int32_t{5}, kCode2, 25.0f, text});
    EXPECT_EQ(line, kCodeB + "    5 " + kCode2 + " 25.0 " + text + std::string(34, ' ') + "\r\n");
    EXPECT_EQ(line.size(), 72u + 2u);
}

TEST(WriteFormatted, AnswerLineKeepsTheClosingCodeInColumns76And77) {
    const std::string answerTemplate = "\\\\##### \\\\###.# \\" + std::string(57, ' ') + "\\\\\\";
    const float percent = static_cast<float>(400.0 / 7.0);
    EXPECT_EQ(formatted(answerTemplate, {kCodeB, std::int32_t{4}, kCode2, percent, std::string("%Monday"), kCode0}),
              kCodeB + "    4 " + kCode2 + " 57.1 %Monday" + std::string(52, ' ') + kCode0 + "\r\n");
}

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
