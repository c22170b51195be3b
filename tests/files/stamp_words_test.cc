/*
 * Checks a fixed-capacity list of 64-bit words at its limits: equality depends on both words and
 * count, append reports a full stamp by returning false, and construction from too many words
 * throws.
 */
#include "files/stamp_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kwz {
namespace {

// EXPECT rather than ASSERT, since ASSERT's bare return won't compile in a function returning a
// value.
StampWords wordsOf(const std::vector<std::uint64_t>& words) {
    StampWords stamp;
    for (std::uint64_t word : words) EXPECT_TRUE(stamp.append(word));
    return stamp;
}

// The unused places hold zeros: a stamp one zero word longer must still
// differ, or a layer's count of nothing would match no layer at all.
TEST(StampWordsTest, EqualOnlyWithTheSameWordsInTheSameNumber) {
    struct Case {
        std::vector<std::uint64_t> a, b;
        bool same;
    };
    // The last two rows fill all eight places and differ at most in the final word, so a
    // comparison that stops early fails.
    const Case cases[] = {
        {{}, {}, true},
        {{1, 2, 3}, {1, 2, 3}, true},
        {{1, 2, 3}, {1, 2, 4}, false},
        {{1, 2}, {1, 2, 0}, false},
        {{}, {0}, false},
        {{9, 0, 0, 0, 0, 0, 0, 7}, {9, 0, 0, 0, 0, 0, 0, 7}, true},
        {{9, 0, 0, 0, 0, 0, 0, 7}, {9, 0, 0, 0, 0, 0, 0, 8}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wordsOf(c.a) == wordsOf(c.b), c.same) << c.a.size() << " words against " << c.b.size();
        EXPECT_EQ(wordsOf(c.b) == wordsOf(c.a), c.same) << c.b.size() << " words against " << c.a.size();
    }
}

TEST(StampWordsTest, AFullStampRefusesAWordAndKeepsItsOwn) {
    StampWords stamp;
    for (std::uint64_t i = 0; i < StampWords::kCapacity; ++i) ASSERT_TRUE(stamp.append(100 + i)) << i;
    // Copied before the refused append, so a stray write of 1 over any of 100 to 107 would show.
    const StampWords full = stamp;
    EXPECT_FALSE(stamp.append(1));
    EXPECT_EQ(stamp.size(), StampWords::kCapacity);
    EXPECT_TRUE(stamp == full);
    EXPECT_EQ(stamp.at(StampWords::kCapacity - 1), 100 + StampWords::kCapacity - 1);
    EXPECT_THROW((void)stamp.at(StampWords::kCapacity), std::out_of_range);
}

TEST(StampWordsTest, MoreWordsGivenAtOnceThanItHoldsIsThrown) {
    // Changing the capacity stops the build here until both literal lists are resized.
    static_assert(StampWords::kCapacity == 8, "the words below are written for a capacity of eight");
    EXPECT_EQ(StampWords({1, 2, 3, 4, 5, 6, 7, 8}).size(), 8u);
    EXPECT_THROW(StampWords({1, 2, 3, 4, 5, 6, 7, 8, 9}), std::length_error);
}

}  // namespace
}  // namespace kwz
