/*
 * Builds result displays as text with colour codes and checks what readDisplayFigures takes out of
 * them: the author, the not-voted figures and the answers with their votes and percents. The
 * builders at the top fix the column layout, so a change of layout has to be made in them as well
 * as in the reader. The cases go from a regular display to overflowing fields, misleading texts
 * and partial or hand-edited input.
 */
#include "tools/display_figures.h"

#include <gtest/gtest.h>

#include "results/display_bytes.h"

namespace kwz {
namespace {

using test::colour;
using test::spaces;

// The caller pads the author to 40 characters, as with the 11 of "TEST CALLER" plus 29 blanks;
// nothing here checks the width.
std::string header(const std::string& author40) {
    return colour('1') + "Date of question:" + colour('9') + "031596   " + colour('1') + "Entered By:  " + colour('9') +
           author40;
}

// Both figures arrive formatted, normally five characters each. A wider one carries a leading %
// and pushes the rest of the line to the right.
std::string notVotedLine(const std::string& count, const std::string& percent) {
    return colour('B') + count + " " + colour('2') + percent + " %     Has Not Voted!" + colour('0') + spaces(34);
}

// The percent sign is the first character of the text field: % plus at most 58 characters, padded
// to 59. "Monday" becomes "%Monday" and 52 blanks, so the closing colour code stays in its column.
std::string answerLine(const std::string& votes, const std::string& percent, const std::string& text) {
    std::string field = "%" + text.substr(0, 58);
    field.resize(59, ' ');
    return colour('B') + votes + " " + colour('2') + percent + " " + field + colour('0');
}

// The door's own example: question 3, three answers.
std::string exampleDisplay() {
    return test::crlfLines({header("TEST CALLER" + spaces(29)), colour('1') + "Question:" + colour('0'),
                            colour('1') + "[" + colour('9') + "Which evening suits the weekly chat best?" +
                                colour('1') + "]" + colour('0'),
                            "", notVotedLine("    5", " 25.0"), test::ruleLine(),
                            answerLine("    4", " 57.1", "Monday"), answerLine("    2", " 28.6", "Wednesday"),
                            answerLine("    1", " 14.3", "Friday")});
}

TEST(DisplayFigures, TheDoorsExampleGivesAuthorNotVotedAndEveryAnswer) {
    const DisplayFigures figures = readDisplayFigures(exampleDisplay());
    EXPECT_EQ(figures.author, "TEST CALLER");
    ASSERT_TRUE(figures.notVoted);
    EXPECT_EQ(figures.notVoted->count, 5);
    EXPECT_EQ(figures.notVoted->percent, "25.0");
    ASSERT_EQ(figures.answers.size(), 3u);
    EXPECT_EQ(figures.answers[0].text, "Monday");
    EXPECT_EQ(figures.answers[0].votes, 4);
    EXPECT_EQ(figures.answers[0].percent, "57.1");
    EXPECT_EQ(figures.answers[1].text, "Wednesday");
    EXPECT_EQ(figures.answers[2].percent, "14.3");
}

TEST(DisplayFigures, FieldsTooWideForTheirColumnsAndTextsThatLookLikeTheLayout) {
    const std::string long58(58, 'x');
    const std::string display = test::crlfLines(
        {header(std::string(40, '\0')), "q", "[q]", "", notVotedLine("%123456", "%1000.0"), test::ruleLine(),
         answerLine("%100000", "100.0", "     Has Not Voted!"),  // an answer may read like the not-voted line
         answerLine("    0", "  0.0", long58 + "cut off"),
         answerLine("    1", "  0.1", "red \003Cx"),  // a colour code inside the text is the text's
         answerLine("    2", "  0.2", "")});
    // The leading % only marks an overflow, so "%123456" reads as 123456. The first answer
    // contains the same "%     Has Not Voted!" as the not-voted line, but its padding stands
    // before the closing colour code, not after it. The 58-character text fills its field and
    // leaves no blank before that code.
    const DisplayFigures figures = readDisplayFigures(display);
    EXPECT_EQ(figures.author, "") << "a user record past the end of the user file is zero bytes";
    ASSERT_TRUE(figures.notVoted);
    EXPECT_EQ(figures.notVoted->count, 123456);
    EXPECT_EQ(figures.notVoted->percent, "1000.0");
    ASSERT_EQ(figures.answers.size(), 4u);
    EXPECT_EQ(figures.answers[0].text, "Has Not Voted!") << "an answer, trimmed like every answer";
    EXPECT_EQ(figures.answers[0].votes, 100000);
    EXPECT_EQ(figures.answers[1].text, long58);
    EXPECT_EQ(figures.answers[2].text, "red \003Cx");
    EXPECT_EQ(figures.answers[3].text, "");
}

TEST(DisplayFigures, WhatIsNoDisplayLineIsPassedOver) {
    EXPECT_TRUE(readDisplayFigures("").answers.empty());
    // Only a header: a question without answers.
    const DisplayFigures header4 = readDisplayFigures(test::crlfLines({header("A" + spaces(39)), "q", "[q]", ""}));
    EXPECT_EQ(header4.author, "A");
    EXPECT_FALSE(header4.notVoted);
    EXPECT_TRUE(header4.answers.empty());
    // A display edited by hand, with lone LFs, a junk line and a byte 26 ending the text.
    const std::string edited = header("B" + spaces(39)) + "\nq\n[q]\n\n" + notVotedLine("    1", " 50.0") + "\njunk\n" +
                               answerLine("    3", " 75.0", "Yes") + "\n\x1a" +
                               answerLine("    9", " 99.0", "After the end");
    // The rule line is absent too, with junk in its place, and the answer must still be found. The
    // second answer follows byte 26, so it does not count.
    const DisplayFigures figures = readDisplayFigures(edited);
    ASSERT_EQ(figures.answers.size(), 1u);
    EXPECT_EQ(figures.answers[0].text, "Yes");
    EXPECT_EQ(figures.answers[0].votes, 3);
}

}  // namespace
}  // namespace kwz
