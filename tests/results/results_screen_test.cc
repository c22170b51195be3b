/*
 * Checks the exact bytes that the results writers leave in a question's display file, colour codes
 * and line ends included. Each test goes through the fixture's board: a display is opened for a
 * question number, the writers print to it through the shared context, and the file is read back
 * once its channel is closed. The expected text is put together piece by piece, so that a wrong
 * width, cut or colour shows up as a byte mismatch.
 */
#include "results/results_screen.h"

#include <gtest/gtest.h>

#include <functional>

#include "questions/store_channels.h"
#include "results/display_bytes.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::colour;
using test::crlfLines;
using test::spaces;

class ResultsScreenTest : public ::testing::Test {
protected:
    // What question 5's display holds after `write` between its open and close.
    std::string displayAfter(const std::function<void(RunContext&)>& write) {
        openResultsScreen(board.ctx, "5");
        write(board.ctx);
        // Closed before the file is read, so that the lines written have reached it.
        board.files.closeChannel(kResultsScreenChannel);
        return board.get("MENUS/KWZR5.MNU");
    }

    test::TestBoard board;
};

// `expected` has no line end; crlfLines adds it at the comparison.
struct AnswerLineCase {
    const char* name;
    std::int32_t votes;
    float percent;
    std::string text;
    std::string expected;
};

// When the count fits, a line is 77 bytes whatever the text: 16 for colours and figures, the
// percent sign, 58 of text, 2 for the last colour. A count over five digits is printed whole
// behind a `%`, which makes the line two bytes longer.
TEST_F(ResultsScreenTest, AnswerLineFields) {
    // No character occurs twice, so a cut at the wrong place can't pass for the right one.
    const std::string seventy = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,;:!?_=";
    ASSERT_EQ(seventy.size(), 70u);
    const AnswerLineCase cases[] = {
        {"short text", 4, 57.142857f, "Monday",
         colour('B') + "    4" + " " + colour('2') + " 57.1" + " " + "%Monday" + spaces(52) + colour('0')},
        {"text cut after 58 characters", 0, 0.0f, seventy,
         colour('B') + "    0" + " " + colour('2') + "  0.0" + " " + "%" + seventy.substr(0, 58) + colour('0')},
        {"empty text, all votes", 1, 100.0f, "",
         colour('B') + "    1" + " " + colour('2') + "100.0" + " " + "%" + spaces(58) + colour('0')},
        {"count too wide for its field", 123456, 50.0f, "x",
         colour('B') + "%123456" + " " + colour('2') + " 50.0" + " " + "%x" + spaces(57) + colour('0')},
    };
    // The cases share one board; opening empties the display, so each sees its own line alone.
    for (const auto& c : cases) {
        const std::string bytes =
            displayAfter([&](RunContext& ctx) { writeAnswerLine(ctx, c.votes, c.percent, c.text); });
        EXPECT_EQ(bytes, crlfLines({c.expected})) << c.name;
    }
}

// One writer for all of a question's lines: each line is what it would be
// alone, however long the line before it was.
TEST_F(ResultsScreenTest, OneWriterWritesEachAnswerLineAsAlone) {
    const std::string longText(70, 'L');
    const std::string bytes = displayAfter([&](RunContext& ctx) {
        AnswerLineWriter lines(ctx);
        // The widest line comes first: anything it left behind, in the figures or the text, would
        // show in the shorter ones after it.
        lines.write(123456, 50.0f, longText);
        lines.write(4, 57.142857f, "Monday");
        lines.write(1, 100.0f, "");
    });
    EXPECT_EQ(
        bytes,
        crlfLines({
            colour('B') + "%123456" + " " + colour('2') + " 50.0" + " " + "%" + longText.substr(0, 58) + colour('0'),
            colour('B') + "    4" + " " + colour('2') + " 57.1" + " " + "%Monday" + spaces(52) + colour('0'),
            colour('B') + "    1" + " " + colour('2') + "100.0" + " " + "%" + spaces(58) + colour('0'),
        }));
}

struct NotVotedCase {
    const char* name;
    std::int32_t count;
    float percent;
    // The two colour codes count as two columns each: 2 + 5 + 1 + 2 + 5 + 1 = 16. The too-wide
    // percentage takes 18, as 999.95 rounds to 1000.0 and gains a `%`.
    std::string figures;  // columns 1 to 16
};

TEST_F(ResultsScreenTest, NotVotedLineIsFollowedByTheRule) {
    const NotVotedCase cases[] = {
        {"a quarter", 5, 25.0f, colour('B') + "    5" + " " + colour('2') + " 25.0" + " "},
        {"nobody", 0, 0.0f, colour('B') + "    0" + " " + colour('2') + "  0.0" + " "},
        {"percentage too wide", 3, 999.95f, colour('B') + "    3" + " " + colour('2') + "%1000.0" + " "},
    };
    for (const auto& c : cases) {
        const std::string bytes = displayAfter([&](RunContext& ctx) { writeNotVotedLines(ctx, c.count, c.percent); });
        // Here the colour code comes before the padding, while in an answer line it comes after.
        const std::string text = "%     Has Not Voted!" + colour('0') + spaces(34);
        EXPECT_EQ(bytes, crlfLines({c.figures + text, test::ruleLine()})) << c.name;
    }
}

// The four-character date is filled to six columns with its leading space kept, and the author's
// 40 characters keep their trailing spaces; the question loses its spaces at both ends.
TEST_F(ResultsScreenTest, HeaderKeepsDateAndAuthorAsStoredAndTrimsTheQuestion) {
    board.ctx.question = test::TestBoard::question("   Best pizza topping?  ", " 1 2", 2, 1);
    const std::string author = "SYSOP" + spaces(35);
    const std::string bytes = displayAfter([&](RunContext& ctx) { writeResultsHeader(ctx, author); });
    EXPECT_EQ(bytes, crlfLines({
                         colour('1') + "Date of question:" + colour('9') + " 1 2  " + "   " + colour('1') +
                             "Entered By:  " + colour('9') + author,
                         colour('1') + "Question:" + colour('0'),
                         colour('1') + "[" + colour('9') + "Best pizza topping?" + colour('1') + "]" + colour('0'),
                         "",
                     }));
}

TEST_F(ResultsScreenTest, OpeningEmptiesTheOldDisplayAndClosesChannel33First) {
    board.put("MENUS/KWZR5.MNU", std::string(600, 'x'));
    // Left open on purpose: the next open, inside displayAfter, has to close it.
    openResultsScreen(board.ctx, "4");
    writeNotVotedLines(board.ctx, 1, 1.0f);
    const std::string bytes = displayAfter([](RunContext&) {});
    EXPECT_EQ(bytes, "");
    // Question 4's display was closed, so its lines reached the file.
    EXPECT_NE(board.get("MENUS/KWZR4.MNU").find(test::ruleLine() + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kwz
