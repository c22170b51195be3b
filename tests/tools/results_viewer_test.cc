/*
 * Checks how a results display is turned into terminal text, when colour is used, and what the
 * --show command prints and returns. The first tests hand raw bytes straight to the renderer, with
 * a colour table or with nullptr for plain text. The later ones go through ShowBoard, which keeps
 * the display's text and the messages in separate streams, so a test can tell a result from a note
 * or an error.
 */
#include "tools/results_viewer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "questions/board_stack.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::pathsField;

using test::TestBoard;

// A colour code is byte 3 followed by one character. The pieces are joined with + because a hex
// escape swallows hex digits after it: \"\\x07a\" would be a single character.
std::string code(char c) { return std::string("\x03") + c; }
std::string sgr(const std::string& parameters) { return "\x1b[" + parameters + "m"; }

// One line holding every code of the default table, an unknown code, a
// dangling code at the line end, and bytes that must never reach a terminal
// raw (ESC, a bell, a lone CR, a high byte); a byte 26 ends the text.
const std::string kDisplay = code('0') + "0" + code('1') + "1" + code('2') + "2" + code('3') + "3" + code('4') + "4" +
                             code('5') + "5" + code('6') + "6" + code('7') + "7" + code('8') + "8" + code('9') + "9" +
                             code('A') + "A" + code('B') + "B" + code('C') + "C" + code('D') + "D" + code('E') + "E" +
                             code('F') + "F" + code('b') + "b" + code('Z') + "Z" + "\x03\r\n" + "\x1b[2J\x07" + "a\rb" +
                             "\xb0\x01" + "\n" + "last\x1a" + code('1') + "after the end";

TEST(RenderResultsDisplay, ColourCodesBecomeTheTablesColoursAndEveryOtherByteItsGlyph) {
    const ColourTable colours = ColourTable::defaults();
    // Each sequence begins with 0 and so clears the colour before it. Lower-case b counts as B,
    // while the unknown Z loses its code but keeps the colour in force and its own letter. The
    // dangling code before the line end vanishes and CR LF becomes one line feed. After byte 26
    // nothing is shown; the open colour is reset and the missing line end added.
    const std::string expected =
        sgr("0") + "0" + sgr("0;34") + "1" + sgr("0;32") + "2" + sgr("0;36") + "3" + sgr("0;31") + "4" + sgr("0;35") +
        "5" + sgr("0;33") + "6" + sgr("0;37") + "7" + sgr("0;90") + "8" + sgr("0;94") + "9" + sgr("0;92") + "A" +
        sgr("0;96") + "B" + sgr("0;91") + "C" + sgr("0;95") + "D" + sgr("0;93") + "E" + sgr("0;97") + "F" +
        sgr("0;96") + "b" + "Z" + "\n" + "←[2J•" + "a♪b" + "░☺" + "\n" + "last" + sgr("0") + "\n";
    EXPECT_EQ(renderResultsDisplay(kDisplay, &colours), expected);
}

TEST(RenderResultsDisplay, PlainTextDropsEveryCode) {
    const std::string expected = std::string("0123456789ABCDEFbZ\n") + "←[2J•a♪b░☺\n" + "last\n";
    EXPECT_EQ(renderResultsDisplay(kDisplay, nullptr), expected);
}

TEST(RenderResultsDisplay, ChangedColoursAndEdges) {
    ColourTable colours = ColourTable::defaults();
    ASSERT_EQ(colours.apply("1=bold-cyan,9=yellow"), std::nullopt);
    // The reset goes before the line end, not after it. In \"x\\x03\" below no colour was ever
    // set, so no reset follows either.
    EXPECT_EQ(renderResultsDisplay(code('1') + "Q:" + code('9') + "x\r\n", &colours),
              sgr("0;1;36") + "Q:" + sgr("0;33") + "x" + sgr("0") + "\n");
    EXPECT_EQ(renderResultsDisplay("", &colours), "");
    EXPECT_EQ(renderResultsDisplay("no line end", nullptr), "no line end\n");
    EXPECT_EQ(renderResultsDisplay("x\x03", &colours), "x\n") << "a code byte at the very end";
    // The length is passed because a string made from the bare literal would stop at the zero
    // byte.
    EXPECT_EQ(renderResultsDisplay(std::string("a\0b", 3), nullptr), "a b\n") << "a zero byte shows blank";
}

TEST(ShowInColour, OnlyOnATerminalAndNeverAgainstTheSysopsWish) {
    // The arguments are whether the output is a terminal, whether colour was turned off, the value
    // of NO_COLOR and the terminal type, where nullptr means unset. One unfavourable value is
    // enough for plain text; an unset terminal type is not one.
    EXPECT_TRUE(showInColour(true, false, nullptr, nullptr));
    EXPECT_TRUE(showInColour(true, false, nullptr, "xterm-256color"));
    EXPECT_TRUE(showInColour(true, false, "", "xterm")) << "an empty NO_COLOR does not count";
    EXPECT_FALSE(showInColour(false, false, nullptr, "xterm"));
    EXPECT_FALSE(showInColour(true, true, nullptr, "xterm"));
    EXPECT_FALSE(showInColour(true, false, "1", "xterm"));
    EXPECT_FALSE(showInColour(true, false, nullptr, "dumb")) << "a terminal that shows no escape sequences";
}

using test::pathsFile;

// --show reads the board through an overlay, as main wires it, so nothing
// it does can reach the board underneath.
struct ShowBoard : TestBoard {
    // view refers to the context inside overlayStack, so the stack has to be declared first.
    BoardStack overlayStack{fs, "/board", BoardWrites::InMemory};
    RunContext& view = overlayStack.context;

    std::ostringstream out;
    std::ostringstream err;

    int show(std::int32_t number, const ColourTable* colours = nullptr) {
        return showResults(view, number, colours, out, err);
    }
};

TEST(ShowResults, FindsTheDisplayThroughTheSystemPathsAsTheRunDoes) {
    ShowBoard board;
    board.put("syspaths.cfg", pathsFile("DATA", "MENUS"));
    board.putQuestions({TestBoard::question("Q", "010124", 1, 1), TestBoard::question("R", "010124", 1, 1)});
    // Written in lower case on purpose: the display has to be found whatever the case of its name.
    // Two questions exist, so number 2 is in range and no note goes to err.
    board.put("MENUS/kwzr2.mnu", code('1') + "Question:" + code('0') + "\r\n");
    const auto before = board.fs.files();

    EXPECT_EQ(board.show(2), 0) << board.err.str();
    EXPECT_EQ(board.out.str(), "Question:\n");
    EXPECT_EQ(board.err.str(), "");
    EXPECT_EQ(board.fs.files(), before);
}

TEST(ShowResults, AMissingPathsFileMeansTheWorkingDirectoryAndIsNotCreated) {
    ShowBoard board;
    board.put("KWZR1.MNU", "here\r\n");
    EXPECT_EQ(board.show(1), 0) << board.err.str();
    EXPECT_EQ(board.out.str(), "here\n");
    EXPECT_FALSE(board.has("syspaths.cfg"));
    EXPECT_FALSE(board.has("SYSPATHS.CFG"));
}

TEST(ShowResults, AMissingDisplaySaysWhereItLookedAndHowManyQuestionsThereAre) {
    ShowBoard board;
    board.put("syspaths.cfg", pathsFile("DATA", "MENUS"));
    board.putQuestions({TestBoard::question("Q", "010124", 1, 1)});
    EXPECT_EQ(board.show(3), 1);
    EXPECT_EQ(board.out.str(), "");
    // The message gives the path both as the board writes it, with a backslash, and as the host
    // sees it.
    EXPECT_EQ(board.err.str(),
              "kwzmaint: question 3 has no results display: MENUS\\KWZR3.MNU "
              "(/board/MENUS/KWZR3.MNU) does not exist; the board holds 1 questions\n");
    EXPECT_FALSE(board.has("MENUS/KWZR3.MNU"));
}

TEST(ShowResults, ADisplayAboveTheQuestionCountIsShownWithANote) {
    ShowBoard board;
    board.put("syspaths.cfg", pathsFile("DATA", "MENUS"));
    board.put("MENUS/KWZR7.MNU", "old\r\n");
    // A display without a question still counts as success: the text goes to out and the note to
    // err, so redirected output holds the display alone.
    EXPECT_EQ(board.show(7), 0);
    EXPECT_EQ(board.out.str(), "old\n");
    EXPECT_NE(board.err.str().find("the board holds 0 questions, so MENUS\\KWZR7.MNU"), std::string::npos)
        << board.err.str();
}

TEST(ShowResults, ADisplayDirectoryThatDoesNotExistIsAnError) {
    ShowBoard board;
    board.put("syspaths.cfg", pathsFile("DATA", "NOWHERE"));
    EXPECT_EQ(board.show(1), 1);
    EXPECT_NE(board.err.str().find("cannot show question 1: error 76 (Path not found)"), std::string::npos)
        << board.err.str();
}

TEST(ShowResults, AnUnreadableDisplayIsAnError) {
    ShowBoard board;
    board.put("syspaths.cfg", pathsFile("DATA", "MENUS"));
    board.put("MENUS/KWZR1.MNU", "x\r\n");
    // The fault sits in the file system under the overlay, so it also shows that read errors come
    // up through it. out has to stay empty: no partial display before the message.
    board.fs.injectFault({FsOp::Read, "KWZR1.MNU", EIO, 0, -1});
    EXPECT_EQ(board.show(1), 1);
    EXPECT_EQ(board.out.str(), "");
    EXPECT_NE(board.err.str().find("cannot show question 1: error"), std::string::npos) << board.err.str();
}

}  // namespace
}  // namespace kwz
