#include "questions/compaction_journal.h"

#include <gtest/gtest.h>

#include <functional>

#include "questions/crc32.h"

namespace kwz {
namespace {

CompactionPlan samplePlan() {
    CompactionPlan plan;
    plan.oldCount = 5;
    plan.newCount = 3;
    plan.directories = {"C:\\BBS\\MENUS\\", "C:\\BBS\\DATA\\"};
    plan.discards = {{0, "KWZV1.MNU"}, {1, "KWZVANSR.1"}};
    plan.moves = {{{0, "KWZV2.MNU"}, {0, "KWZV1.MNU"}}, {{1, "KWZVANSR.2"}, {1, "KWZVANSR.1"}}};
    plan.removed = {1, 3};
    plan.carried = 1;
    plan.firstSetAside = 1;
    return plan;
}

// A journal as the first format wrote it: the counts, digests, directories,
// discards and moves, without deletion marks, carried records or first set-aside move.
std::string firstFormatJournal(const CompactionPlan& plan) {
    std::string payload;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) payload.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
    };
    auto text = [&](const std::string& t) {
        u32(static_cast<std::uint32_t>(t.size()));
        payload += t;
    };
    u32(static_cast<std::uint32_t>(plan.oldCount));
    u32(static_cast<std::uint32_t>(plan.newCount));
    u32(plan.plannedDigest);
    u32(plan.copyDigest);
    u32(static_cast<std::uint32_t>(plan.directories.size()));
    for (const auto& d : plan.directories) text(d);
    u32(static_cast<std::uint32_t>(plan.discards.size()));
    for (const auto& f : plan.discards) {
        u32(f.directory);
        text(f.leaf);
    }
    u32(static_cast<std::uint32_t>(plan.moves.size()));
    for (const auto& m : plan.moves) {
        for (const auto* f : {&m.from, &m.to}) {
            u32(f->directory);
            text(f->leaf);
        }
    }
    const std::string sealed = payload;
    payload.clear();
    u32(static_cast<std::uint32_t>(sealed.size()));
    u32(crc32(sealed));
    return "KWZJRNL2" + payload + sealed;
}

TEST(Crc32, MatchesTheStandardCheckValue) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
}

// Eight bytes are taken at a time: every length and every split of a text
// gives the digest of the one bit at a time.
TEST(Crc32, EveryLengthAndSplitIsTheBitwiseDigest) {
    const auto bitwise = [](std::string_view bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (char ch : bytes) {
            c ^= static_cast<std::uint8_t>(ch);
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    std::string text;
    for (int i = 0; i < 40; ++i) text += static_cast<char>(i * 37 + 255);
    for (std::size_t length = 0; length <= text.size(); ++length) {
        const std::string_view part = std::string_view(text).substr(0, length);
        EXPECT_EQ(crc32(part), bitwise(part)) << length;
        for (std::size_t split = 0; split <= length; ++split) {
            EXPECT_EQ(crc32(part.substr(split), crc32(part.substr(0, split))), bitwise(part)) << length << "/" << split;
        }
    }
}

TEST(CompactionJournal, RoundTripsInWholeBlocks) {
    auto bytes = encodeJournal(samplePlan());
    EXPECT_EQ(bytes.size() % kJournalBlock, 0u);
    EXPECT_EQ(decodeJournal(bytes), samplePlan());
    EXPECT_EQ(decodeJournal(encodeJournal(CompactionPlan{})), CompactionPlan{});
}

// A journal an earlier version left is still carried out, as the plan it holds.
TEST(CompactionJournal, AJournalOfTheFirstFormatIsRead) {
    auto plan = samplePlan();
    plan.removed.reset();
    plan.carried = 0;
    plan.firstSetAside = 0;
    EXPECT_EQ(decodeJournal(firstFormatJournal(plan)), plan);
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
    const std::function<void(CompactionPlan&)> spoils[] = {
        [](CompactionPlan& p) { p.removed = {1}; },  // fewer removed than the counts say
        [](CompactionPlan& p) {
            p.removed = {3, 1};
        },  // not ascending
        [](CompactionPlan& p) {
            p.removed = {1, 5};
        },                                               // question 5 is carried, not planned from
        [](CompactionPlan& p) { p.carried = 4; },        // more carried than kept
        [](CompactionPlan& p) { p.firstSetAside = 3; },  // beyond the moves
    };
    for (const auto& spoil : spoils) {
        plan = samplePlan();
        spoil(plan);
        EXPECT_FALSE(decodeJournal(encodeJournal(plan)).has_value());
    }
}

}  // namespace
}  // namespace kwz
