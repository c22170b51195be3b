/*
 * Checks Console, a text screen with a cursor: setCursor places the next write and writeItems lays
 * out a list of items there. An item is a text or a number with a Mark that tells what follows it,
 * which may be a move to the next print zone or a new row. Tests mostly write items and compare
 * all rows with a screen built by screenWith, so a stray byte anywhere shows up. Rows and columns
 * count from 1. A full row leaves the cursor at column 81, and the move down waits for the next
 * item.
 */
#include "format/console.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "format/run_error.h"

namespace kwz {
namespace {

using Screen = std::array<std::string, Console::kRows>;

// The screen as it should read: blank rows with texts placed at (row, column).
struct Placed {
    int row;
    int column;
    std::string text;
};

// Texts are laid on in list order, so a later one covers an earlier one. A text must end by the
// last column: replace would otherwise lengthen the row and no comparison could match.
Screen screenWith(const std::vector<Placed>& texts) {
    Screen screen;
    screen.fill(std::string(Console::kColumns, ' '));
    for (const Placed& p : texts) screen[p.row - 1].replace(p.column - 1, p.text.size(), p.text);
    return screen;
}

void expectScreen(const Console& console, const Screen& expected) {
    for (int r = 1; r <= Console::kRows; ++r) EXPECT_EQ(console.row(r), expected[r - 1]) << "row " << r;
}

void expectCursor(const Console& console, int row, int column) {
    EXPECT_EQ(console.cursorRow(), row);
    EXPECT_EQ(console.cursorColumn(), column);
}

OutputItem text(std::string t, Mark mark = Mark::None) { return {std::move(t), mark}; }
OutputItem number(std::int32_t n, Mark mark = Mark::None) { return {n, mark}; }

TEST(Console, StartsBlankWithTheCursorTopLeft) {
    const Console console;
    expectScreen(console, screenWith({}));
    expectCursor(console, 1, 1);
}

TEST(Console, FatalLineHasTwoSpacesOnEachSideOfTheCode) {
    Console console;
    console.setCursor(15, 1);
    // The number brings a space on each side, " 62 ", and the texts around it have one of their
    // own, which makes two.
    console.writeItems(std::vector{text("Unexpected Error Number "), number(62), text(" Has Occured!", Mark::LineEnd)});
    expectScreen(console, screenWith({{15, 1, "Unexpected Error Number  62  Has Occured!"}}));
    expectCursor(console, 16, 1);
}

TEST(Console, NumbersHaveTheirSignPositionAndATrailingSpace) {
    Console console;
    console.writeItems(std::vector{number(17, Mark::LineEnd)});
    // A negative number has its minus in the sign position, so "-5 " and " 0 " join to "-5  0 ".
    // The 16-bit zero is laid out like the 32-bit numbers.
    console.writeItems(std::vector{number(-5), OutputItem{std::int16_t{0}, Mark::LineEnd}});
    expectScreen(console, screenWith({{1, 1, " 17 "}, {2, 1, "-5  0 "}}));
    expectCursor(console, 3, 1);
}

TEST(Console, NextZoneMarks) {
    Console console;
    console.setCursor(2, 1);
    console.writeItems(std::vector{text("Working On Que: "), text("12", Mark::NextZone), text("Date Entered: ")});
    expectScreen(console, screenWith({{2, 1, "Working On Que: 12"}, {2, 29, "Date Entered: "}}));

    // Zones begin at columns 1, 15, 29, 43 and 57. A cursor already on a start goes on to the next
    // one (15 to 29), and from 57 onwards the move leads to the next row.
    const struct {
        int column;
        int row;
        int nextColumn;
    } zones[] = {{1, 5, 15}, {15, 5, 29}, {43, 5, 57}, {56, 5, 57}, {57, 6, 1}, {70, 6, 1}, {80, 6, 1}};
    for (const auto& z : zones) {
        console.setCursor(5, z.column);
        console.writeItems(std::vector{text("", Mark::NextZone)});
        EXPECT_EQ(console.cursorRow(), z.row) << z.column;
        EXPECT_EQ(console.cursorColumn(), z.nextColumn) << z.column;
    }
}

TEST(Console, ZoneSpacesOverwriteWhatTheyCover) {
    Console console;
    console.setCursor(3, 1);
    console.writeItems(std::vector{text(std::string(30, 'x'))});
    console.setCursor(3, 3);
    // The a lands in column 3, the zone move blanks columns 4 to 14, and b lands in column 15. The
    // x characters from 16 to 30 are not covered and stay.
    console.writeItems(std::vector{text("a", Mark::NextZone), text("b")});
    expectScreen(console, screenWith({{3, 1, "xxa" + std::string(11, ' ') + "b" + std::string(15, 'x')}}));
}

TEST(Console, ItemsThatDoNotFitTheRestOfTheRowStartOnTheNext) {
    Console console;
    // Columns 26 to 80 hold 55 characters, too few for 60, so the whole item moves to row 11 and
    // none of it is split.
    console.setCursor(10, 26);
    console.writeItems(std::vector{text(std::string(60, 'a'))});
    expectCursor(console, 11, 61);

    console.setCursor(12, 1);
    // At column 1 a move would gain nothing, so the 85 characters start here and the last 5 run on
    // into row 13.
    console.writeItems(std::vector{text(std::string(80, 'b') + "ccccc")});
    expectCursor(console, 13, 6);

    console.setCursor(14, 71);
    console.writeItems(std::vector{text(std::string(10, 'd'))});  // exactly fits
    expectCursor(console, 14, 81);
    console.writeItems(std::vector{text("", Mark::LineEnd)});

    console.setCursor(20, 5);
    // 170 characters do not fit after column 5, so they start on row 21 and take 80, 80 and 10
    // cells, which leaves the cursor in column 11 of row 23.
    console.writeItems(std::vector{text(std::string(170, 'e'))});  // moves, then runs on
    expectCursor(console, 23, 11);

    expectScreen(console, screenWith({{11, 1, std::string(60, 'a')},
                                      {12, 1, std::string(80, 'b')},
                                      {13, 1, "ccccc"},
                                      {14, 71, std::string(10, 'd')},
                                      {21, 1, std::string(80, 'e')},
                                      {22, 1, std::string(80, 'e')},
                                      {23, 1, std::string(10, 'e')}}));
}

// Where the last item began, after the wrap it asked for and before any of
// its own line ends: where writing it alone again puts it in the same place.
TEST(Console, TheLastItemsStartIsWhereItsTextBegan) {
    // In the first case "Working On: " takes 12 cells, so the last item starts at 13. In the
    // third, x leaves 5 cells free in row 5, and the 10 characters start on row 6.
    const struct {
        int row;
        int column;
        std::vector<OutputItem> items;
        int startRow;
        int startColumn;
    } cases[] = {
        {3, 1, {text("Working On: "), text("12", Mark::LineEnd)}, 3, 13},
        {3, 1, {text("ab", Mark::NextZone), text("x")}, 3, 15},
        {5, 75, {text("x"), text(std::string(10, 'y'))}, 6, 1},
        {7, 1, {text("\r\nz")}, 7, 1},
        {24, 79, {text(std::string(5, 'w'), Mark::LineEnd)}, 24, 1},  // scrolled: row 24 again
    };
    for (const auto& c : cases) {
        Console console;
        console.setCursor(c.row, c.column);
        console.writeItems(c.items);
        EXPECT_EQ(console.lastItemStart().row, c.startRow) << c.row << "," << c.column;
        EXPECT_EQ(console.lastItemStart().column, c.startColumn) << c.row << "," << c.column;
    }
}

TEST(Console, CarriageReturnAndLineFeedInsideItemsEachStartANewRow) {
    Console console;
    // A carriage return followed by a line feed counts twice, which is why row 4 stays blank.
    console.writeItems(std::vector{text("ab\rcd\nef\r\ngh")});
    expectScreen(console, screenWith({{1, 1, "ab"}, {2, 1, "cd"}, {3, 1, "ef"}, {5, 1, "gh"}}));
    expectCursor(console, 5, 3);
}

TEST(Console, OtherBytesAreCharacters) {
    Console console;
    // The length is given because the string begins with a zero byte.
    const std::string bytes("\0\x03\x07\x1a\xff", 5);
    console.writeItems(std::vector{text(bytes)});
    EXPECT_EQ(console.row(1).substr(0, 5), bytes);
}

TEST(Console, ScrollsRowsOneTo24AndLeavesRow25) {
    Console console;
    console.setCursor(25, 1);
    console.writeItems(std::vector{text("status")});
    for (int i = 1; i <= 24; ++i) {
        console.setCursor(i, 1);
        console.writeItems(std::vector{text("row " + std::to_string(i))});
    }
    console.setCursor(24, 10);
    // The line end on row 24 scrolls: row 1 is lost, the old row 24 moves to 23 and "new" goes
    // into the blank row 24. Row 25 takes no part.
    console.writeItems(std::vector{text("!", Mark::LineEnd), text("new")});
    std::vector<Placed> expected{{25, 1, "status"}, {23, 1, "row 24   !"}, {24, 1, "new"}};
    for (int i = 2; i <= 23; ++i) expected.push_back({i - 1, 1, "row " + std::to_string(i)});
    expectScreen(console, screenWith(expected));
    expectCursor(console, 24, 4);

    // Moving down from the last row scrolls the same area and goes on at row 24.
    console.setCursor(25, 78);
    console.writeItems(std::vector{text("xyz")});
    EXPECT_EQ(console.row(25), "status" + std::string(71, ' ') + "xyz");
    expectCursor(console, 25, 81);
    // The cursor waits at column 81 of row 25, so w needs a new row. Rows 1 to 24 scroll, which
    // lifts "new" to row 23, and w starts row 24.
    console.writeItems(std::vector{text("w")});
    EXPECT_EQ(console.row(23), "new" + std::string(77, ' '));
    EXPECT_EQ(console.row(24), "w" + std::string(79, ' '));
}

TEST(Console, ClearScreenBlanksTheScrollingAreaOnly) {
    Console console;
    for (int r = 1; r <= 25; ++r) {
        console.setCursor(r, 1);
        // Exactly 80 characters fill the row and leave the cursor waiting, so filling rows 24 and
        // 25 scrolls nothing.
        console.writeItems(std::vector{text(std::string(80, 'x'))});
    }
    console.clearScreen();
    expectScreen(console, screenWith({{25, 1, std::string(80, 'x')}}));
    expectCursor(console, 1, 1);
}

TEST(Console, BannerAndSpinner) {
    Console console;
    console.clearScreen();
    console.setCursor(10, 1);
    console.writeItems(std::vector{text("Running Nightly Maint....", Mark::LineEnd)});
    console.setCursor(10, 25);
    // The banner is 25 characters long, so column 25 is its last dot, which the spinner character
    // replaces.
    console.writeItems(std::vector{text("|")});
    expectScreen(console, screenWith({{10, 1, "Running Nightly Maint...|"}}));
    expectCursor(console, 10, 26);
}

TEST(Console, SetCursorOffTheScreenFailsWithCode5AndMovesNothing) {
    const struct {
        int row;
        int column;
    } offScreen[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}};
    Console console;
    console.setCursor(3, 4);
    for (const auto& p : offScreen) {
        try {
            console.setCursor(p.row, p.column);
            // Reached only if setCursor did not throw.
            ADD_FAILURE() << p.row << "," << p.column;
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), 5);
        }
        expectCursor(console, 3, 4);
    }
    console.setCursor(25, 80);
    expectCursor(console, 25, 80);
}

// Stores the version as seen during the call, which shows both how often the listener is told and
// that the version has already moved by then.
struct CountingListener : ConsoleListener {
    std::vector<std::uint64_t> versions;
    void consoleChanged(const Console& console) override { versions.push_back(console.version()); }
};

TEST(Console, EveryChangeBumpsTheVersionAndTellsTheListener) {
    Console console;
    CountingListener listener;
    console.setListener(&listener);
    const std::uint64_t start = console.version();
    console.clearScreen();
    console.setCursor(2, 2);
    console.writeItems(std::vector{text("a"), text("b")});
    // Three calls give three notices: the two items of one writeItems count as a single change.
    EXPECT_EQ(listener.versions, (std::vector<std::uint64_t>{start + 1, start + 2, start + 3}));
    // Without a listener the version still counts on, as the last check shows.
    console.setListener(nullptr);
    console.writeItems(std::vector{text("c")});
    EXPECT_EQ(console.version(), start + 4);
}

}  // namespace
}  // namespace kwz
