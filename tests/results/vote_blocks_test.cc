#include "results/vote_blocks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/dos_files.h"
#include "format/console.h"
#include "format/run_error.h"
#include "questions/board_stack.h"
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

// How a disk that cannot read from byte `bad` on answers a read across it.
enum class AcrossTheFault {
    FailsWhole,          // no byte, a failure
    FailsAfterTheBytes,  // the bytes before it and a failure, as a POSIX read that stopped there
    ReadsUpToIt,         // the bytes before it and no failure (a short read)
};

// A read from `bad` on always fails.
class BadFromByte : public test::ForwardingFileSystem {
public:
    BadFromByte(FileSystem& inner, std::uint64_t bad, AcrossTheFault across)
        : ForwardingFileSystem(inner), bad_(bad), across_(across) {}
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (offset >= bad_ || (across_ == AcrossTheFault::FailsWhole && offset + buffer.size() > bad_)) return {0, EIO};
        auto got =
            ForwardingFileSystem::readAt(h, offset, buffer.first(std::min<std::size_t>(buffer.size(), bad_ - offset)));
        if (across_ == AcrossTheFault::FailsAfterTheBytes && offset + buffer.size() > bad_) got.error = EIO;
        return got;
    }

private:
    std::uint64_t bad_;
    AcrossTheFault across_;
};

// Each block is read alone, so a failure ends the run at its own block,
// after every block before it was handed on, however the host answers a
// read across the fault. A short read without a failure hands its block on
// with zeros after the bytes (as a file cut short), and the next block's
// read fails.
TEST(ForEachVoteBlock, AFailureIsMetAtItsOwnBlockAfterTheBlocksBeforeIt) {
    const std::int64_t total = 6 * kScanBlockRecords + 9;
    const std::string file = TestBoard::voteBytes(numberedVotes(total));
    const auto blockBytes = static_cast<std::uint64_t>(2 * kScanBlockRecords);
    struct Case {
        std::uint64_t bad;
        std::size_t blocksIfTheRequestFailsWhole;
        std::size_t blocksIfItFailsAfterTheBytes;
        std::size_t blocksIfItReadsUpToTheFault;
    };
    const std::vector<Case> cases{
        {0, 0, 0, 0},
        {2 * blockBytes, 2, 2, 2},
        {2 * blockBytes + 7, 2, 2, 3},
        {5 * blockBytes + 1, 5, 5, 6},
        {6 * blockBytes, 6, 6, 6},
    };
    const AcrossTheFault kinds[] = {AcrossTheFault::FailsWhole, AcrossTheFault::FailsAfterTheBytes,
                                    AcrossTheFault::ReadsUpToIt};
    for (AcrossTheFault across : kinds) {
        for (const Case& c : cases) {
            const std::string where = std::to_string(c.bad) + ", way " + std::to_string(static_cast<int>(across));
            MemoryFileSystem memory;
            memory.writeFile("/board/DATA/KWZVANSR.3", file);
            BadFromByte host{memory, c.bad, across};
            BoardStack stack{host, "/board"};
            RunContext& ctx = stack.context;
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
            const std::size_t blocks = across == AcrossTheFault::FailsWhole           ? c.blocksIfTheRequestFailsWhole
                                       : across == AcrossTheFault::FailsAfterTheBytes ? c.blocksIfItFailsAfterTheBytes
                                                                                      : c.blocksIfItReadsUpToTheFault;
            for (std::size_t b = 1; b <= blocks; ++b)
                expected.push_back(static_cast<std::int64_t>(b) * kScanBlockRecords);
            EXPECT_EQ(recordsRead, expected) << where;
            const std::size_t good = std::min<std::size_t>(bytes.size(), c.bad);
            EXPECT_TRUE(bytes.substr(0, good) == file.substr(0, good)) << where << ": the file's own bytes";
            EXPECT_EQ(bytes.substr(good), std::string(bytes.size() - good, '\0')) << where << ": zeros after the fault";
        }
    }
}

// A read that fails once (a transient EIO) ends the run as a lone read of
// that block would: never read again to come out as a success.
TEST(ForEachVoteBlock, AReadThatFailedOnceIsNotReadAgain) {
    const std::int64_t total = 2 * kScanBlockRecords;
    TestBoard board;
    board.put("DATA/KWZVANSR.3", TestBoard::voteBytes(numberedVotes(total)));
    ASSERT_EQ(openAnswersFile(board.ctx, "3"), total);
    board.fs.injectFault({FsOp::Read, "KWZVANSR", EIO, 0, 1});
    std::vector<std::int64_t> recordsRead;
    try {
        forEachVoteBlock(board.ctx, total, [&](std::span<const std::uint8_t>, std::int64_t through) {
            recordsRead.push_back(through);
            return true;
        });
        FAIL() << "the failed read passed for a success";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code(), 75);
        EXPECT_EQ(error.operation(), "read");
        EXPECT_EQ(error.hostPath(), "/board/DATA/KWZVANSR.3");
        EXPECT_EQ(error.hostText(), std::strerror(EIO));
    }
    EXPECT_TRUE(recordsRead.empty());
}

}  // namespace
}  // namespace kwz
