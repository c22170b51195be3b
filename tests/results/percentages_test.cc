#include "results/percentages.h"

#include <gtest/gtest.h>

namespace kwz {
namespace {

struct PercentCase {
    const char* name;
    std::int64_t count;
    std::int64_t divisor;
    float expected;  // compared bit for bit
};

TEST(PercentOf, RoundsTheDoubleQuotientOnceToASingle) {
    const PercentCase cases[] = {
        {"exact quarter", 5, 20, 25.0f},
        {"four of seven", 4, 7, 57.1428566f},
        {"one of three", 1, 3, 33.3333321f},
        {"more than all", 30, 20, 150.0f},
        {"no divisor", 5, 0, 0.0f},
        {"nothing of nothing", 0, 0, 0.0f},
        {"negative divisor", 3, -1, 0.0f},
        // Dividing in single precision would give 99.9998932.
        {"product beyond 24 bits", 1000001, 1000002, 99.9999008f},
        // count × 100 no longer fits 32 bits from 21,474,837 on.
        {"just past the 32-bit product", 21474837, 21474837, 100.0f},
        {"huge board", 25000000, 30000001, 83.3333282f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentOf(c.count, c.divisor), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kwz
