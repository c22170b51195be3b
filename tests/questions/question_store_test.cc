/*
 * Checks how the question files are named, opened, counted, read and closed. The names come from
 * the context's two directories and a question number given as text. Opening the store fills the
 * context's question count and holds the question and user vote channels open until the store is
 * closed; readQuestion in between puts its result into the context's question buffer. File
 * contents are compared through the board afterwards, to show that opening and counting do not
 * alter them.
 */
#include "questions/question_store.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_board.h"

namespace kwz {
namespace {

using test::TestBoard;

// This text becomes part of file names such as KWZVANSR.12, where an extra space or sign would
// name a different file.
TEST(QuestionNames, NumbersHaveNoSignSpaceOrLeadingZero) {
    EXPECT_EQ(questionNumberText(7), "7");
    EXPECT_EQ(questionNumberText(12), "12");
    EXPECT_EQ(questionNumberText(1000), "1000");
}

// The directories bring their own trailing backslash and the names are simply joined on.
// KWZR12.MNU and KWZR12.RND share a stem, but one lies with the menus and the other with the data.
TEST(QuestionNames, EveryFileSitsInItsDirectory) {
    TestBoard board;
    board.ctx.dataDir = "C:\\BBS\\DATA\\";
    board.ctx.menuDir = "C:\\BBS\\MENUS\\";
    const auto& ctx = board.ctx;
    EXPECT_EQ(questionFileName(ctx), "C:\\BBS\\DATA\\KWZVOTE.QTN");
    EXPECT_EQ(questionTempFileName(ctx), "C:\\BBS\\DATA\\KWZVOTE.TMP");
    EXPECT_EQ(userVoteFileName(ctx), "C:\\BBS\\DATA\\KWZVUSER.DAT");
    EXPECT_EQ(userFileName(ctx), "C:\\BBS\\DATA\\userfile.dat");
    EXPECT_EQ(answerMenuName(ctx, "12"), "C:\\BBS\\MENUS\\KWZV12.MNU");
    EXPECT_EQ(resultsScreenName(ctx, "12"), "C:\\BBS\\MENUS\\KWZR12.MNU");
    EXPECT_EQ(answersFileName(ctx, "12"), "C:\\BBS\\DATA\\KWZVANSR.12");
    EXPECT_EQ(voteCountFileName(ctx, "12"), "C:\\BBS\\DATA\\KWZR12.RND");
}

// No backslash may be put in front here: it would point to the root of the drive instead of the
// current directory.
TEST(QuestionNames, EmptyDirectoriesNameTheCurrentDirectory) {
    TestBoard board;
    board.ctx.dataDir.clear();
    board.ctx.menuDir.clear();
    EXPECT_EQ(questionFileName(board.ctx), "KWZVOTE.QTN");
    EXPECT_EQ(answerMenuName(board.ctx, "7"), "KWZV7.MNU");
    EXPECT_EQ(answersFileName(board.ctx, "7"), "KWZVANSR.7");
}

// Both files must exist after closing even though nothing was written to them.
TEST(QuestionStore, MissingFilesAreCreatedEmpty) {
    TestBoard board;
    openQuestionStore(board.ctx);
    EXPECT_EQ(board.ctx.questionCount, 0);
    EXPECT_TRUE(board.files.isOpen(kQuestionChannel));
    EXPECT_TRUE(board.files.isOpen(kUserVoteChannel));
    closeQuestionStore(board.ctx);
    EXPECT_FALSE(board.files.isOpen(kQuestionChannel));
    EXPECT_FALSE(board.files.isOpen(kUserVoteChannel));
    EXPECT_EQ(board.get("DATA/KWZVOTE.QTN"), "");
    EXPECT_EQ(board.get("DATA/KWZVUSER.DAT"), "");
}

TEST(QuestionStore, CountsWholeRecordsOnly) {
    struct Case {
        std::size_t bytes;
        std::int32_t count;
    };
    // A record takes 173 bytes, so 172 bytes hold none and 400 hold two with 54 left over. The
    // leftover bytes are not counted, but they must still be in the file after closing.
    for (auto c : {Case{0, 0}, Case{172, 0}, Case{173, 1}, Case{400, 2}, Case{346, 2}}) {
        TestBoard board;
        board.put("DATA/KWZVOTE.QTN", std::string(c.bytes, 'x'));
        openQuestionStore(board.ctx);
        EXPECT_EQ(board.ctx.questionCount, c.count) << c.bytes << " bytes";
        closeQuestionStore(board.ctx);
        EXPECT_EQ(board.get("DATA/KWZVOTE.QTN"), std::string(c.bytes, 'x'));
    }
}

TEST(QuestionStore, ReopeningRecountsAndLeavesTheVoteFileAlone) {
    TestBoard board;
    board.put("DATA/KWZVUSER.DAT", "12345678abc");
    board.putQuestions({TestBoard::question("One", "010124", 2, 1)});
    openQuestionStore(board.ctx);
    EXPECT_EQ(board.ctx.questionCount, 1);
    board.putQuestions({TestBoard::question("One", "010124", 2, 1), TestBoard::question("Two", "010124", 2, 1)});
    // Opened a second time without a close in between, so opening has to cope with channels that
    // are already in use and must not rely on the earlier count.
    openQuestionStore(board.ctx);
    EXPECT_EQ(board.ctx.questionCount, 2);
    closeQuestionStore(board.ctx);
    EXPECT_EQ(board.get("DATA/KWZVUSER.DAT"), "12345678abc");
}

// Questions are numbered from 1, so number 2 is the record that starts at byte 173.
TEST(QuestionStore, ReadsARecordIntoTheBufferByteForByte) {
    TestBoard board;
    auto second = TestBoard::question("Second question", "      ", 3, 9);
    second.bytes[100] = 0;  // bytes the door wrote stay as they are
    board.putQuestions({TestBoard::question("First", "010124", 2, 1), second});
    openQuestionStore(board.ctx);
    readQuestion(board.ctx, 2);
    EXPECT_EQ(board.ctx.question.bytes, second.bytes);
    // The buffer still holds question 2 at this point, so zero bytes prove that a read past the
    // end clears it rather than leaving the old record in place.
    readQuestion(board.ctx, 3);  // past the end: zero bytes
    EXPECT_EQ(board.ctx.question.bytes, QuestionRecord{}.bytes);
    closeQuestionStore(board.ctx);
}

// Three channels are open together and closed one after another, so an operation that closed a
// neighbour's channel as well would be noticed.
TEST(QuestionStore, TheCloseOperationsCloseTheirChannelsOnly) {
    TestBoard board;
    board.put("MENUS/KWZV1.MNU", "a\r\n");
    board.files.openText("MENUS\\KWZV1.MNU", kAnswerMenuChannel, false);
    board.files.openText("MENUS\\KWZR1.MNU", kResultsScreenChannel, true);
    board.files.openRecord("DATA\\KWZVANSR.1", kAnswersChannel, 2, Access::Default);
    closeAnswersFile(board.ctx);
    EXPECT_FALSE(board.files.isOpen(kAnswersChannel));
    EXPECT_TRUE(board.files.isOpen(kAnswerMenuChannel));
    closeAnswerMenu(board.ctx);
    EXPECT_FALSE(board.files.isOpen(kAnswerMenuChannel));
    EXPECT_TRUE(board.files.isOpen(kResultsScreenChannel));
    closeResultsScreen(board.ctx);
    EXPECT_FALSE(board.files.isOpen(kResultsScreenChannel));
    closeResultsScreen(board.ctx);  // a closed channel stays closed, no error
}

// Opening creates missing files but not a missing directory; that comes out as a RunError for the
// caller to handle.
TEST(QuestionStore, AMissingDataDirectoryEndsTheRun) {
    TestBoard board;
    board.ctx.dataDir = "NODATA\\";
    try {
        openQuestionStore(board.ctx);
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 76);
    }
}

}  // namespace
}  // namespace kwz
