/*
 * Checks the table that turns one-character colour codes into terminal escape sequences: its
 * defaults, the colour names it accepts, and the spec text that changes it. The tests compare
 * complete sequences, built by one small helper from the expected parameters. Those that apply a
 * spec start from a fresh default table, so no change leaks from one case into another.
 */
#include "terminal/colour_table.h"

#include <gtest/gtest.h>

#include <string>

namespace kwz {
namespace {

std::string escape(const std::string& parameters) { return "\x1b[" + parameters + "m"; }

// The PC numbers have blue as the low bit and red as the high one, the terminal's the reverse, so
// 1 gives 34 and 4 gives 31. Codes 8 to F count from 90 instead of 30: 9 gives 94.
TEST(ColourTable, DefaultsFollowThePcTextColoursWithCodeZeroAsTheTerminalsOwn) {
    const struct {
        char code;
        const char* parameters;
    } cases[] = {
        {'0', "0"},    {'1', "0;34"}, {'2', "0;32"}, {'3', "0;36"}, {'4', "0;31"}, {'5', "0;35"},
        {'6', "0;33"}, {'7', "0;37"}, {'8', "0;90"}, {'9', "0;94"}, {'A', "0;92"}, {'B', "0;96"},
        {'C', "0;91"}, {'D', "0;95"}, {'E', "0;93"}, {'F', "0;97"}, {'b', "0;96"}, {'f', "0;97"},
    };
    const ColourTable table = ColourTable::defaults();
    for (const auto& c : cases) {
        EXPECT_EQ(table.escapeFor(c.code), escape(c.parameters)) << c.code;
    }
    for (char unknown : {'G', 'z', '@', ' ', '\x01'}) {
        EXPECT_FALSE(table.escapeFor(unknown).has_value()) << static_cast<int>(unknown);
    }
}

// Here "bright-" moves the colour from the 30s to the 90s, while "bold-" keeps it and puts a 1
// before it.
TEST(ColourTable, ColourNames) {
    const struct {
        const char* name;
        const char* parameters;
        // clang-format off
    } cases[] = {
        {"default", "0"},          {"black", "0;30"},       {"white", "0;37"},      {"yellow", "0;33"},
        {"bright-black", "0;90"},  {"bright-white", "0;97"}, {"bold-cyan", "0;1;36"}, {"bold-red", "0;1;31"},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(colourParameters(c.name), std::string(c.parameters)) << c.name;
    }
    // Names are matched exactly, case and trailing space included, and a prefix needs a colour
    // after it.
    for (const char* wrong : {"", "Cyan", "bright-", "bold-default", "bright-bold-red", "purple", "cyan "}) {
        EXPECT_FALSE(colourParameters(wrong).has_value()) << wrong;
    }
}

TEST(ColourTable, SpecChangesOnlyTheCodesItNames) {
    ColourTable table = ColourTable::defaults();
    // An empty result means success; spaces around a code or colour and a final comma are
    // accepted.
    EXPECT_EQ(table.apply("1=bold-cyan, 9 = yellow,b=red,Z=green,"), std::nullopt);
    EXPECT_EQ(table.escapeFor('1'), escape("0;1;36"));
    EXPECT_EQ(table.escapeFor('9'), escape("0;33"));
    EXPECT_EQ(table.escapeFor('B'), escape("0;31")) << "letter codes are the same in either case";
    EXPECT_EQ(table.escapeFor('z'), escape("0;32")) << "a code the defaults lack can be added";
    EXPECT_EQ(table.escapeFor('2'), escape("0;32")) << "untouched";
}

TEST(ColourTable, AMistakeChangesNothingAndSaysWhatIsWrong) {
    const struct {
        const char* spec;
        const char* mentions;
    } cases[] = {
        {"1=red,9", "\"9\" is not CODE=COLOUR"},         {"1=red,12=blue", "\"12\" is not a colour code"},
        {"=blue", "\"\" is not a colour code"},          {"1=red,2=purple", "\"purple\" is not a colour"},
        {"1=\x1b[31m", "\"\\x1b[31m\" is not a colour"},
    };
    for (const auto& c : cases) {
        ColourTable table = ColourTable::defaults();
        const auto problem = table.apply(c.spec);
        // Stops the test here on failure, since the next line dereferences the result.
        ASSERT_TRUE(problem.has_value()) << c.spec;
        EXPECT_NE(problem->find(c.mentions), std::string::npos) << *problem;
        // A spec applies whole or not at all: "1=red,9" leaves code 1 blue.
        EXPECT_EQ(table.escapeFor('1'), escape("0;34")) << c.spec << ": the good entries before it are not kept";
    }
}

}  // namespace
}  // namespace kwz
