/*
 * Checks that a compaction plan survives being encoded to journal bytes and decoded again, and
 * that decoding yields no plan when the bytes are cut, zeroed, altered or sealed over
 * contradictory contents. The refusal tests start from one small valid plan and damage it one way
 * at a time.
 */
#include "questions/compaction_journal.h"

#include <gtest/gtest.h>

#include "questions/crc32.h"

namespace kwz {
namespace {

// The number in a file reference is an index into directories, so 0 and 1 are the valid ones here.
CompactionPlan samplePlan() {
    CompactionPlan plan;
    plan.oldCount = 5;
    plan.newCount = 3;
    plan.directories = {"C:\\BBS\\MENUS\\", "C:\\BBS\\DATA\\"};
    plan.discards = {{0, "KWZV1.MNU"}, {1, "KWZVANSR.1"}};
    plan.moves = {{{0, "KWZV2.MNU"}, {0, "KWZV1.MNU"}}, {{1, "KWZVANSR.2"}, {1, "KWZVANSR.1"}}};
    return plan;
}

TEST(Crc32, MatchesTheStandardCheckValue) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
}

TEST(CompactionJournal, RoundTripsInWholeBlocks) {
    auto bytes = encodeJournal(samplePlan());
    EXPECT_EQ(bytes.size() % kJournalBlock, 0u);
    EXPECT_EQ(decodeJournal(bytes), samplePlan());
    EXPECT_EQ(decodeJournal(encodeJournal(CompactionPlan{})), CompactionPlan{});
}

TEST(CompactionJournal, ATornJournalIsRefusedWhereverItWasCut) {
    auto bytes = encodeJournal(samplePlan());
    // Zeros at the end can be block padding, so the loop stops at the last byte that is not zero:
    // a cut after it would lose only zeros.
    auto payloadEnd = bytes.find_last_not_of('\0') + 1;
    for (std::size_t cut = 0; cut < payloadEnd; ++cut) {
        EXPECT_FALSE(decodeJournal(bytes.substr(0, cut)).has_value()) << "cut at " << cut;
    }
    // What a power loss leaves of a file written but never synced: zero bytes of the length written.
    EXPECT_FALSE(decodeJournal(std::string(bytes.size(), '\0')).has_value());
}

TEST(CompactionJournal, AnyChangedByteIsRefused) {
    auto bytes = encodeJournal(samplePlan());
    auto payloadEnd = bytes.find_last_not_of('\0') + 1;
    for (std::size_t i = 0; i < payloadEnd; ++i) {
        auto damaged = bytes;
        // Flipping one bit changes a byte whatever it held: 'K' (0x4B) becomes 'k' (0x6B).
        damaged[i] = static_cast<char>(damaged[i] ^ 0x20);
        EXPECT_FALSE(decodeJournal(damaged).has_value()) << "byte " << i;
    }
}

TEST(CompactionJournal, AWellSealedButInconsistentPlanIsRefused) {
    auto plan = samplePlan();
    plan.discards.push_back({7, "KWZV9.MNU"});  // no directory 7
    EXPECT_FALSE(decodeJournal(encodeJournal(plan)).has_value());
    plan = samplePlan();
    plan.newCount = 6;  // more kept than there were
    EXPECT_FALSE(decodeJournal(encodeJournal(plan)).has_value());
}

}  // namespace
}  // namespace kwz
