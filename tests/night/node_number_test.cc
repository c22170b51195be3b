/*
 * Checks how a door's command tail becomes a sixteen-bit node number and when the sysop is warned.
 * One table runs each tail through both the conversion and the warning; a second test takes tails
 * whose value does not fit and expects a RunError instead of a number.
 */
#include "night/node_number.h"

#include <gtest/gtest.h>

#include <string>

#include "format/run_error.h"

namespace kwz {
namespace {

struct TailCase {
    std::string tail;
    std::int16_t node;
    // Stays false for an empty tail too: that gives node 0 without a warning, unlike "abc".
    bool warnsOfNoNumber = false;
};

// A tail with no number is node 0, as the door reads it, and the sysop is told.
TEST(NodeNumberFromTail, ReadsTheTailAsTheDoorPassesIt) {
    // clang-format off
    const TailCase cases[] = {
        {"", 0},           {"   3", 3},      {"1 2", 12},   {"4X", 4},
        {"2.5", 2},        {"3.5", 4},       {"-0.5", 0},   {"-5", -5},
        {"node 7", 0, true}, {"&h1f", 31},   {"1e2", 100},  {"32767", 32767},
        {"-32768", -32768}, {"-32768.5", -32768}, {" 1 2 3", 123},
        {"X4", 0, true},   {"abc", 0, true}, {"-", 0, true}, {".5", 0},  {"0", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(nodeNumberFromTail(c.tail), c.node) << "tail \"" << c.tail << "\"";
        const auto warning = nodeNumberWarning(c.tail);
        EXPECT_EQ(warning.has_value(), c.warnsOfNoNumber) << "tail \"" << c.tail << "\"";
        if (warning) {
            EXPECT_NE(warning->find("\"" + c.tail + "\" holds no number: the run works as node 0"), std::string::npos)
                << *warning;
        }
    }
}

TEST(NodeNumberFromTail, OutOfSixteenBitsEndsTheRunWithOverflow) {
    // Range is judged after rounding halves to even: "32767.5" becomes 32768 and overflows, while
    // "-32768.5" in the table above becomes -32768 and fits.
    for (const std::string tail : {"32768", "-32769", "32767.5", "1E400", "99999"}) {
        try {
            nodeNumberFromTail(tail);
            ADD_FAILURE() << "no error for \"" << tail << "\"";
        } catch (const RunError& error) {
            EXPECT_EQ(error.code(), 6) << tail;
            EXPECT_NE(error.detail().find(tail), std::string::npos) << error.detail();
        }
    }
}

}  // namespace
}  // namespace kwz
