#include "results/vote_blocks.h"

#include <algorithm>
#include <memory>

#include "files/tally_channels.h"
#include "questions/store_channels.h"

namespace kwz {

namespace {

constexpr std::int64_t kRecordLength = 2;
// Blocks asked for in one read: a call per block costs more than the copy
// of a block. The blocks are handed on one by one all the same.
constexpr std::int64_t kBlocksPerRead = 4;

std::span<std::uint8_t> recordBytes(std::uint8_t* at, std::int64_t records) {
    return {at, static_cast<std::size_t>(records * kRecordLength)};
}

// Reads one block alone; records past the end come as zeros.
std::span<std::uint8_t> readBlock(RunContext& ctx, std::int64_t first, std::int64_t records, std::uint8_t* at) {
    const auto wanted = recordBytes(at, records);
    const std::size_t got =
        ctx.files.readBytes(kAnswersChannel, static_cast<std::uint64_t>(first * kRecordLength), wanted);
    // A file cut short meanwhile reads as zeros, like a record read past its end.
    std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(std::min(got, wanted.size())), wanted.end(), 0);
    return wanted;
}

}  // namespace

void forEachVoteBlock(RunContext& ctx, std::int64_t voteCount, const VoteBlockVisitor& visit) {
    const std::int64_t readRecords = kBlocksPerRead * kScanBlockRecords;
    // No larger than the file needs, and not cleared: every byte handed on is read or filled first.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(
        recordBytes(nullptr, std::min(readRecords, std::max<std::int64_t>(voteCount, 0))).size());
    for (std::int64_t start = 0; start < voteCount; start += readRecords) {
        const std::int64_t records = std::min(readRecords, voteCount - start);
        // The blocks the one read filled are handed on as they came. A failure
        // ends the run at the first block it did not fill, as that block's own
        // read would have met it, after the blocks before it were counted and
        // shown; it is never read again, which could pass over a failed read.
        // From the first block a read without failure did not fill (a file cut
        // short), each block is read alone, as it would have been.
        const auto got = TallyChannels(ctx.files).readBytesUpToFailure(
            kAnswersChannel, static_cast<std::uint64_t>(start * kRecordLength), recordBytes(buffer.get(), records));
        const std::int64_t filled = static_cast<std::int64_t>(got.bytes) / kRecordLength;
        for (std::int64_t first = start; first < start + records; first += kScanBlockRecords) {
            const std::int64_t blockRecords = std::min(kScanBlockRecords, start + records - first);
            std::uint8_t* at = buffer.get() + (first - start) * kRecordLength;
            const bool read = first + blockRecords <= start + filled;
            if (!read && got.failure) throw *got.failure;
            const auto block = read ? recordBytes(at, blockRecords) : readBlock(ctx, first, blockRecords, at);
            if (!visit(block, first + blockRecords)) return;
        }
    }
}

}  // namespace kwz
