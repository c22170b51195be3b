#pragma once

#include <cstdint>
#include <string_view>

namespace kwz {

// CRC-32 (IEEE 802.3, as in zip and PNG): recognises a torn or damaged journal.
// Chains: crc32(b, crc32(a)) is crc32 of a followed by b.
std::uint32_t crc32(std::string_view bytes, std::uint32_t previous = 0);

}  // namespace kwz
