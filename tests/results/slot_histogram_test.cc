#include "results/slot_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kwz {
namespace {

std::vector<std::uint8_t> slotBytes(const std::vector<std::uint16_t>& slots) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t slot : slots) {
        bytes.push_back(static_cast<std::uint8_t>(slot));
        bytes.push_back(static_cast<std::uint8_t>(slot >> 8));
    }
    return bytes;
}

// Slots that tempt a byte-wise count into mistakes: values whose low byte
// is a counted value (257, 0xFF01), 255 itself, negative values, zeros.
std::vector<std::uint16_t> pattern(const std::string& kind, std::size_t count, std::size_t values, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint16_t> slots(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto r = static_cast<std::uint16_t>(random());
        if (kind == "zeros")
            slots[i] = 0;
        else if (kind == "last value")
            slots[i] = static_cast<std::uint16_t>(values - 1);
        else if (kind == "near the counted")
            slots[i] = static_cast<std::uint16_t>(r % (values + 3));
        else if (kind == "low bytes alike")
            slots[i] = static_cast<std::uint16_t>((r % 3) << 8 | (r >> 8) % values);
        else
            slots[i] = r;  // any 16 bits, negative values included
        if (kind != "zeros" && i % 97 == 5) slots[i] = 255;
        if (kind != "zeros" && i % 89 == 7) slots[i] = 0xFF01;
    }
    return slots;
}

std::vector<std::int64_t> plainCounts(const std::vector<std::uint8_t>& bytes, std::size_t values) {
    std::vector<std::int64_t> counts(values, 0);
    countSlotsPlain(bytes, counts);
    return counts;
}

TEST(CountSlotsPlain, CountsSixteenBitValuesAndNothingElse) {
    std::vector<std::uint8_t> bytes = slotBytes({1, 0, 2, 257, 0xFFFF, 0x8000, 2, 300, 0});
    bytes.push_back(1);  // a trailing odd byte is no slot
    EXPECT_EQ(plainCounts(bytes, 3), (std::vector<std::int64_t>{2, 1, 2}));
    std::vector<std::int64_t> wide(301, 0);
    countSlotsPlain(bytes, wide);
    EXPECT_EQ(wide[257], 1);
    EXPECT_EQ(wide[300], 1);
    EXPECT_EQ(wide[1], 1);
}

// Every vector form the processor runs gives the plain loop's counts, at
// lengths around each vector width, round of byte counters, step of 16
// vectors and store of keys, with odd lengths, and at value counts around
// each 8 and 16 values the bit planes count together.
TEST(CountSlots, EveryVectorFormMatchesThePlainLoop) {
    const std::vector<std::string> kinds{"zeros", "last value", "near the counted", "low bytes alike", "any"};
    const std::vector<std::size_t> valueCounts{1,  2,  3,  4,  5,  8,  9,   11,  12,  16,
                                               17, 21, 33, 63, 64, 65, 255, 256, 300, 32768};
    std::vector<std::size_t> lengths{0, 1, 2, 3, 31, 33, 63, 64, 65, 127, 128, 129, 1001};
    for (std::size_t lanes : {16, 32, 64}) {
        for (std::size_t round : {1, 16, 255, 256}) {
            const std::size_t bytes = 2 * lanes * round;
            for (std::size_t near : {bytes - 1, bytes, bytes + 1, bytes + 2, bytes + 2 * lanes + 3}) {
                lengths.push_back(near);
            }
        }
    }
    // Keys are stored 16 KiB at a time (32 KiB of slots), and a whole block is 128 KiB.
    for (std::size_t length : {32768 - 2, 32768 + 2, 32768 + 2 * 16 * 64 + 1, 3 * 32768 + 1001, 131072}) {
        lengths.push_back(length);
    }
    const auto targets = slotCountingTargets();
    ASSERT_FALSE(targets.empty());
    std::uint32_t seed = 1;
    for (const auto& kind : kinds) {
        for (std::size_t values : valueCounts) {
            for (std::size_t length : lengths) {
                std::vector<std::uint8_t> bytes = slotBytes(pattern(kind, length / 2, values, ++seed));
                if (length % 2) bytes.push_back(0);
                const std::vector<std::int64_t> expected = plainCounts(bytes, values);
                for (const auto& target : targets) {
                    std::vector<std::int64_t> counts(values, 0);
                    countSlotsOn(target, bytes, counts);
                    ASSERT_EQ(counts, expected)
                        << target.name << ", " << kind << ", " << values << " values, " << length << " bytes";
                }
            }
        }
    }
}

#if defined(__linux__) && defined(__x86_64__)
// The forms offered are those the processor and the system run, by the
// kernel's own account of both: a form chosen without one of its
// extensions would end the run on an illegal instruction.
TEST(CountSlots, OffersTheFormsTheKernelSaysThisProcessorRuns) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string flag; words >> flag;) flags.insert(flag);
        break;
    }
    ASSERT_FALSE(flags.empty());
    const auto hasAll = [&](std::initializer_list<const char*> wanted) {
        return std::all_of(wanted.begin(), wanted.end(), [&](const char* flag) { return flags.count(flag) > 0; });
    };
    const bool sse4 = hasAll({"ssse3", "sse4_1", "sse4_2", "pclmulqdq", "aes"});
    const bool avx2 = sse4 && hasAll({"avx", "avx2", "bmi1", "bmi2", "fma", "f16c"});
    const bool avx512 = avx2 && hasAll({"avx512f", "avx512vl", "avx512dq", "avx512bw"});
    std::vector<std::string> expected;
    if (avx512) expected.push_back("AVX3");
    if (avx2) expected.push_back("AVX2");
    if (sse4) expected.push_back("SSE4");
    if (hasAll({"ssse3"})) expected.push_back("SSSE3");
    std::vector<std::string> offered;
    for (const auto& target : slotCountingTargets()) offered.push_back(target.name);
    ASSERT_FALSE(offered.empty());
    offered.pop_back();  // the build's own form, which runs everywhere
    EXPECT_EQ(offered, expected);
}
#endif

TEST(CountSlots, AddsToTheCountsItIsGiven) {
    const std::vector<std::uint8_t> bytes = slotBytes(std::vector<std::uint16_t>(70000, 1));
    std::vector<std::int64_t> counts{5, 7};
    countSlots(bytes, counts);
    countSlots(bytes, counts);
    EXPECT_EQ(counts, (std::vector<std::int64_t>{5, 140007}));
}

}  // namespace
}  // namespace kwz
