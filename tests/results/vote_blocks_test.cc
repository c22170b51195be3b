#include "results/vote_blocks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "format/console.h"
#include "format/run_error.h"
#include "questions/run_context.h"
#include "results/answer_scan.h"
#include "support/test_board.h"
#include "testing/forwarding_file_system.h"
#include "testing/memory_file_system.h"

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

// A disk that cannot read from byte `bad` on: a read across it gives the
// bytes before it (as POSIX hosts do) or fails whole (as others may), and
// a read from it on fails.
class BadFromByte : public test::ForwardingFileSystem {
public:
    BadFromByte(FileSystem& inner, std::uint64_t bad, bool failsWhole)
        : ForwardingFileSystem(inner), bad_(bad), failsWhole_(failsWhole) {}
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (offset >= bad_ || (failsWhole_ && offset + buffer.size() > bad_)) return {0, EIO};
        return ForwardingFileSystem::readAt(h, offset,
                                            buffer.first(std::min<std::size_t>(buffer.size(), bad_ - offset)));
    }

private:
    std::uint64_t bad_;
    bool failsWhole_;
};

// Blocks are read several at a time, yet a failure is met where reading
// each block alone meets it: after every block before it was handed on.
// A read that gives the bytes before the fault hands its block on with
// zeros after them (as a file cut short), and the next block's read fails.
TEST(ForEachVoteBlock, AFailureIsMetAtItsOwnBlockAfterTheBlocksBeforeIt) {
    const std::int64_t total = 6 * kScanBlockRecords + 9;
    const std::string file = TestBoard::voteBytes(numberedVotes(total));
    const auto blockBytes = static_cast<std::uint64_t>(2 * kScanBlockRecords);
    struct Case {
        std::uint64_t bad;
        std::size_t blocksIfTheReadFailsWhole;
        std::size_t blocksIfItReadsUpToTheFault;
    };
    const std::vector<Case> cases{
        {0, 0, 0},
        {2 * blockBytes, 2, 2},
        {2 * blockBytes + 7, 2, 3},
        {5 * blockBytes + 1, 5, 6},
        {6 * blockBytes, 6, 6},
    };
    for (bool failsWhole : {true, false}) {
        for (const Case& c : cases) {
            const std::string where = std::to_string(c.bad) + (failsWhole ? ", fails whole" : ", reads up to it");
            MemoryFileSystem memory;
            memory.writeFile("/board/DATA/KWZVANSR.3", file);
            BadFromByte host{memory, c.bad, failsWhole};
            DriveMap drives{host, "/board"};
            ErrorTrap trap;
            DosFiles files{host, drives, trap};
            Console console;
            RunObserver observer;
            RunContext ctx{files, console, observer};
            ctx.dataDir = "DATA\\";
            ASSERT_EQ(openAnswersFile(ctx, "3"), total);
            std::string bytes;
            std::vector<std::int64_t> recordsRead;
            const auto read = [&] {
                forEachVoteBlock(ctx, total, [&](std::span<const std::uint8_t> records, std::int64_t through) {
                    bytes.append(records.begin(), records.end());
                    recordsRead.push_back(through);
                    return true;
                });
            };
            EXPECT_THROW(read(), RunError) << where;
            std::vector<std::int64_t> expected;
            const std::size_t blocks = failsWhole ? c.blocksIfTheReadFailsWhole : c.blocksIfItReadsUpToTheFault;
            for (std::size_t b = 1; b <= blocks; ++b)
                expected.push_back(static_cast<std::int64_t>(b) * kScanBlockRecords);
            EXPECT_EQ(recordsRead, expected) << where;
            const std::size_t good = std::min<std::size_t>(bytes.size(), c.bad);
            EXPECT_TRUE(bytes.substr(0, good) == file.substr(0, good)) << where << ": the file's own bytes";
            EXPECT_EQ(bytes.substr(good), std::string(bytes.size() - good, '\0')) << where << ": zeros after the fault";
        }
    }
}

}  // namespace
}  // namespace kwz
