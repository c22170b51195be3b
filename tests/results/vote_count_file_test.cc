/*
 * Writes vote counts through the open, write, close sequence on an in-test board, then compares
 * the resulting file byte for byte.
 */
#include "results/vote_count_file.h"

#include <gtest/gtest.h>

#include "questions/store_channels.h"
#include "results/display_bytes.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::countRecords;

TEST(VoteCountFile, RecordsAreLittleEndianAtFourTimesTheAnswerNumber) {
    test::TestBoard board;
    openVoteCountFile(board.ctx, "5");
    writeAnswerCount(board.ctx, 1, 0x01020304);
    // Above 65535, so a count cut to 16 bits would show.
    writeAnswerCount(board.ctx, 2, 70000);
    closeVoteCountFile(board.ctx);
    // Answer 1 starts at byte 0, answer 2 at byte 4.
    EXPECT_EQ(board.get("DATA/KWZR5.RND"), std::string("\x04\x03\x02\x01", 4) + countRecords({70000}));
    EXPECT_FALSE(board.files.isOpen(kVoteCountChannel));
}

TEST(VoteCountFile, OpeningKeepsAnEarlierFilesLaterRecords) {
    test::TestBoard board;
    board.put("DATA/KWZR5.RND", countRecords({9, 9, 9}));
    openVoteCountFile(board.ctx, "5");
    writeAnswerCount(board.ctx, 1, 7);
    closeVoteCountFile(board.ctx);
    // Only bytes 0 to 3 change; truncating on open would lose both trailing 9s.
    EXPECT_EQ(board.get("DATA/KWZR5.RND"), countRecords({7, 9, 9}));
}

}  // namespace
}  // namespace kwz
