#pragma once

#include <cstdint>
#include <string_view>

namespace kwz {

// CRC-32 (IEEE 802.3, as in zip and PNG): recognises a torn or damaged journal.
std::uint32_t crc32(std::string_view bytes);

}  // namespace kwz
