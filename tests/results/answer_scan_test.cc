/*
 * Tests the counting of votes in an answers file, where each record is a signed 16-bit number:
 * zero for not voted, otherwise the number of an answer. openAnswersFile opens the file and
 * returns its record count, and countVotes then reads the open file in blocks, so the two must run
 * in that order. The tests cover odd values, block edges and files that shrink in between, and
 * lastly countForDoor, which limits a count to 32 bits.
 */
#include "results/answer_scan.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/error_codes.h"
#include "format/run_error.h"
#include "questions/board_file_names.h"
#include "questions/store_channels.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::TestBoard;

// In each case records is notVoted plus voters, and outside is a part of voters. The votes list
// may stop before the last answer, so it need not add up to the rest.
struct FigureCase {
    const char* name;
    std::string fileBytes;
    std::int32_t totalAnswers;
    std::int64_t records;
    std::int64_t notVoted;
    std::int64_t voters;
    std::int64_t outside;             // voted, for no answer
    std::vector<std::int64_t> votes;  // for answers 1, 2, ...
};

// countVotes is given no file name: it reads what openAnswersFile opened, so the bytes must be
// stored and the file opened first.
VoteCounts scanFile(TestBoard& board, const std::string& bytes, std::int32_t totalAnswers) {
    board.put("DATA/KWZVANSR.3", bytes);
    const std::int64_t voteCount = openAnswersFile(board.ctx, "3");
    return countVotes(board.ctx, voteCount, totalAnswers, {});
}

TEST(CountVotes, FiguresOfOneQuestion) {
    // With 3 answers, the values 7, -1, 4, 1, 0, 32767, -32768 give one vote for answer 1, one not
    // voted and five voters outside the answers. In the odd length case 5 bytes make 2 records,
    // and the last byte is ignored.
    const FigureCase cases[] = {
        {"twelve records", TestBoard::voteBytes({1, 0, 2, 1, 0, 0, 3, 1, 0, 2, 1, 0}), 3, 12, 5, 7, 0, {4, 2, 1}},
        {"all empty", TestBoard::voteBytes({0, 0, 0, 0}), 2, 4, 4, 0, 0, {0, 0}},
        {"values naming no answer", TestBoard::voteBytes({7, -1, 4, 1, 0, 32767, -32768}), 3, 7, 1, 6, 5, {1, 0, 0}},
        {"odd length", TestBoard::voteBytes({2, 2}) + "\x01", 2, 2, 0, 2, 0, {0, 2}},
        {"empty file", "", 2, 0, 0, 0, 0, {0, 0}},
        {"a question of no answers", TestBoard::voteBytes({0, 1, 0, -3}), 0, 4, 2, 2, 2, {}},
        {"more answers than a vote can name",
         TestBoard::voteBytes({-1, 32767, 5, 0}),
         40000,
         4,
         1,
         3,
         1,
         {0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        TestBoard board;
        const VoteCounts counts = scanFile(board, c.fileBytes, c.totalAnswers);
        EXPECT_EQ(counts.records, c.records) << c.name;
        EXPECT_EQ(counts.notVoted(), c.notVoted) << c.name;
        EXPECT_EQ(counts.voters(), c.voters) << c.name;
        EXPECT_EQ(counts.outsideTheAnswers(), c.outside) << c.name;
        // Answers are numbered from 1 and the list from 0, hence the a + 1.
        for (std::size_t a = 0; a < c.votes.size(); ++a) {
            EXPECT_EQ(counts.votesFor(static_cast<std::int64_t>(a + 1)), c.votes[a]) << c.name << " answer " << a + 1;
        }
    }
}

TEST(CountVotes, BothBytesOfAValueNameTheAnswerUpToSixteenBits) {
    TestBoard board;
    // 0x0101 is 257, and reading just its low byte would count it for answer 1. The -1 has the
    // same bits as an unsigned 65535, yet must remain a voter without an answer.
    const VoteCounts counts = scanFile(board, TestBoard::voteBytes({32767, -1, 0x0101}), 40000);
    EXPECT_EQ(counts.votesFor(257), 1);
    EXPECT_EQ(counts.votesFor(1), 0);
    EXPECT_EQ(counts.votesFor(32767), 1);
    EXPECT_EQ(counts.votesFor(32768), 0);
    EXPECT_EQ(counts.votesFor(65535), 0);
    EXPECT_EQ(counts.voters(), 3);
}

TEST(CountVotes, CrossesBlocksAndReportsProgressBetweenThem) {
    TestBoard board;
    // Two full blocks and a rest of 3 records, with votes on both sides of the first edge and at
    // the very end, so a record skipped or read twice there changes the figures.
    const std::int64_t total = 2 * kScanBlockRecords + 3;
    std::vector<std::int16_t> votes(static_cast<std::size_t>(total), 0);
    votes[static_cast<std::size_t>(kScanBlockRecords - 1)] = 2;  // last record of the first block
    votes[static_cast<std::size_t>(kScanBlockRecords)] = 3;      // first of the second
    votes.back() = 1;
    board.put("DATA/KWZVANSR.3", TestBoard::voteBytes(votes));
    const std::int64_t voteCount = openAnswersFile(board.ctx, "3");
    std::vector<std::int64_t> progress;
    const VoteCounts counts =
        countVotes(board.ctx, voteCount, 3, [&](std::int64_t record) { progress.push_back(record); });
    EXPECT_EQ(counts.records, total);
    EXPECT_EQ(counts.notVoted(), total - 3);
    EXPECT_EQ(counts.votesFor(1), 1);
    EXPECT_EQ(counts.votesFor(2), 1);
    EXPECT_EQ(counts.votesFor(3), 1);
    // Progress gives the number of records done after each full block; the short last block brings
    // no further call.
    EXPECT_EQ(progress, (std::vector<std::int64_t>{kScanBlockRecords, 2 * kScanBlockRecords}));
}

TEST(CountVotes, RecordsGoneFromTheFileCountAsEmpty) {
    TestBoard board;
    // The door cut the file after its length was taken: the second block comes back short.
    const std::int64_t left = kScanBlockRecords + 2;
    board.put("DATA/KWZVANSR.3", TestBoard::voteBytes(std::vector<std::int16_t>(static_cast<std::size_t>(left), 1)));
    openAnswersFile(board.ctx, "3");
    // The count passed in is two blocks, but the file holds one block and 2 records. The missing
    // kScanBlockRecords - 2 records are counted as not voted, so records still matches the count
    // that was asked for.
    const VoteCounts counts = countVotes(board.ctx, 2 * kScanBlockRecords, 2, {});
    EXPECT_EQ(counts.records, 2 * kScanBlockRecords);
    EXPECT_EQ(counts.votesFor(1), left);
    EXPECT_EQ(counts.notVoted(), 2 * kScanBlockRecords - left);
}

TEST(OpenAnswersFile, ReplacesWhateverChannel31HeldAndCreatesAMissingFile) {
    TestBoard board;
    // Leaves another file open, so openAnswersFile has to cope without the caller closing it
    // first.
    board.files.openRecord(questionTempFileName(board.ctx), kQuestionTempChannel, 173, Access::Default);
    // A missing file is created and gives a count of 0 instead of an error.
    EXPECT_EQ(openAnswersFile(board.ctx, "12"), 0);
    EXPECT_TRUE(board.has("DATA/KWZVANSR.12"));
    EXPECT_EQ(board.get("DATA/KWZVANSR.12"), "");
    EXPECT_TRUE(board.files.isOpen(kAnswersChannel));
}

TEST(CountForDoor, StopsAtTheDoorsThirtyTwoBits) {
    // 2147483647 is the largest signed 32-bit number and passes unchanged; one more must throw a
    // RunError with the overflow code, not wrap to a negative count.
    EXPECT_EQ(countForDoor(2147483647), 2147483647);
    try {
        countForDoor(2147483648LL);
        FAIL() << "no overflow reported";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code(), code::kOverflow);
    }
}

}  // namespace
}  // namespace kwz
