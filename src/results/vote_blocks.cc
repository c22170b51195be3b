#include "results/vote_blocks.h"

#include <algorithm>
#include <memory>

#include "questions/store_channels.h"

namespace kwz {

namespace {

constexpr std::int64_t kRecordLength = 2;

}  // namespace

void forEachVoteBlock(RunContext& ctx, std::int64_t voteCount, const VoteBlockVisitor& visit) {
    // No larger than the file needs, and not cleared: every byte handed on is read or filled first.
    const auto blockBytes =
        static_cast<std::size_t>(std::min(kScanBlockRecords, std::max<std::int64_t>(voteCount, 0)) * kRecordLength);
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(blockBytes);
    for (std::int64_t first = 0; first < voteCount; first += kScanBlockRecords) {
        const std::int64_t records = std::min(kScanBlockRecords, voteCount - first);
        const std::span<std::uint8_t> wanted(block.get(), static_cast<std::size_t>(records * kRecordLength));
        // A failed read ends the run here, at its own block, and is never made again.
        const std::size_t got =
            ctx.files.readBytes(kAnswersChannel, static_cast<std::uint64_t>(first * kRecordLength), wanted);
        // A file cut short meanwhile reads as zeros, like a record read past its end.
        std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(std::min(got, wanted.size())), wanted.end(), 0);
        if (!visit(wanted, first + records)) return;
    }
}

}  // namespace kwz
