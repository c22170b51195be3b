#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kwz {

// Adds to byValue[v] the number of 2-byte slots of `bytes` (little-endian
// 16-bit values, as the door stores its votes) that hold v, for every v
// below byValue.size(); any other value, a negative one included, is not
// counted. A trailing odd byte is ignored. Uses the widest vectors the
// processor has, chosen once at run time.
void countSlots(std::span<const std::uint8_t> bytes, std::span<std::int64_t> byValue);

// The same, one slot at a time: the fallback where no vector unit helps,
// and the reference the vector forms are tested against.
void countSlotsPlain(std::span<const std::uint8_t> bytes, std::span<std::int64_t> byValue);

// The vector forms built into the program that this processor runs, best
// first (the one countSlots uses), so each can be checked and measured.
struct SlotCountingTarget {
    std::string name;
    std::size_t form = 0;
};
std::vector<SlotCountingTarget> slotCountingTargets();
// countSlots with the given form, as if the processor had no better one.
void countSlotsOn(const SlotCountingTarget& target, std::span<const std::uint8_t> bytes,
                  std::span<std::int64_t> byValue);

}  // namespace kwz
