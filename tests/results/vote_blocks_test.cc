#include "results/vote_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/answer_scan.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::TestBoard;

// Votes numbered by their record, so a block read from the wrong place shows.
std::vector<std::int16_t> numberedVotes(std::int64_t count) {
    std::vector<std::int16_t> votes;
    for (std::int64_t r = 0; r < count; ++r) votes.push_back(static_cast<std::int16_t>(r % 30000 + 1));
    return votes;
}

struct Seen {
    std::string bytes;
    std::vector<std::int64_t> recordsRead;
};

Seen readBlocks(TestBoard& board, std::int64_t voteCount, std::size_t blocksWanted) {
    Seen seen;
    forEachVoteBlock(board.ctx, voteCount, [&](std::span<const std::uint8_t> records, std::int64_t recordsRead) {
        seen.bytes.append(records.begin(), records.end());
        seen.recordsRead.push_back(recordsRead);
        return seen.recordsRead.size() < blocksWanted;
    });
    return seen;
}

TEST(ForEachVoteBlock, HandsTheRecordsOnInOrderBlockByBlock) {
    TestBoard board;
    const std::int64_t total = 2 * kScanBlockRecords + 5;
    const std::string file = TestBoard::voteBytes(numberedVotes(total));
    board.put("DATA/KWZVANSR.3", file + "\x01");  // the odd byte is no record
    ASSERT_EQ(openAnswersFile(board.ctx, "3"), total);

    const Seen all = readBlocks(board, total, 99);
    EXPECT_EQ(all.bytes, file);
    EXPECT_EQ(all.recordsRead, (std::vector<std::int64_t>{kScanBlockRecords, 2 * kScanBlockRecords, total}));

    const Seen first = readBlocks(board, total, 1);
    EXPECT_EQ(first.recordsRead, (std::vector<std::int64_t>{kScanBlockRecords})) << "told to stop, it reads no more";
    EXPECT_EQ(first.bytes, file.substr(0, static_cast<std::size_t>(2 * kScanBlockRecords)));

    EXPECT_TRUE(readBlocks(board, 0, 99).recordsRead.empty());
}

TEST(ForEachVoteBlock, RecordsGoneFromTheFileComeAsZeros) {
    TestBoard board;
    const std::string file = TestBoard::voteBytes(numberedVotes(3));
    board.put("DATA/KWZVANSR.3", file);
    openAnswersFile(board.ctx, "3");
    const Seen seen = readBlocks(board, 5, 99);
    EXPECT_EQ(seen.bytes, file + std::string(4, '\0'));
    EXPECT_EQ(seen.recordsRead, (std::vector<std::int64_t>{5}));
}

}  // namespace
}  // namespace kwz
