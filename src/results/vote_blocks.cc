#include "results/vote_blocks.h"

#include <algorithm>
#include <vector>

#include "questions/question_store.h"

namespace kwz {

namespace {

constexpr std::int64_t kRecordLength = 2;

}  // namespace

void forEachVoteBlock(RunContext& ctx, std::int64_t voteCount, const VoteBlockVisitor& visit) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kScanBlockRecords * kRecordLength));
    for (std::int64_t first = 0; first < voteCount; first += kScanBlockRecords) {
        const auto records = std::min(kScanBlockRecords, voteCount - first);
        std::span<std::uint8_t> wanted(block.data(), static_cast<std::size_t>(records * kRecordLength));
        const std::size_t got =
            ctx.files.readBytes(kAnswersChannel, static_cast<std::uint64_t>(first * kRecordLength), wanted);
        // A file cut short meanwhile reads as zeros, like a record read past its end.
        std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(std::min(got, wanted.size())), wanted.end(), 0);
        if (!visit(wanted, first + records)) return;
    }
}

}  // namespace kwz
