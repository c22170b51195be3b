#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "questions/run_context.h"

namespace kwz {

inline constexpr std::int64_t kScanBlockRecords = 64 * 1024;

// Told each block of 2-byte records as read, and how many records have been
// read with it; returns false to read no further.
using VoteBlockVisitor = std::function<bool(std::span<const std::uint8_t> records, std::int64_t recordsRead)>;

// Reads records 1 to voteCount of channel 31 once, front to back, in blocks
// of at most kScanBlockRecords. Records the file no longer holds come as
// zeros, as a record read past the end gives zeros.
void forEachVoteBlock(RunContext& ctx, std::int64_t voteCount, const VoteBlockVisitor& visit);

}  // namespace kwz
