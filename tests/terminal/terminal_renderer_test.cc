#include "terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "format/console.h"
#include "terminal/cp437.h"
#include "testing/fake_clock.h"

namespace kwz {
namespace {

using namespace std::chrono_literals;

// Counts frames: the renderer flushes once per frame.
class FrameCountingBuffer : public std::stringbuf {
public:
    int flushes = 0;

protected:
    int sync() override {
        ++flushes;
        return 0;
    }
};

// The terminal as far as the renderer may drive it: cursor addressing,
// erase display, carriage return, line feed and UTF-8 text. Anything else
// (another control byte, another escape) fails the test.
class TinyTerminal {
public:
    static constexpr int kRows = 26;  // one more than the screen, to see the cursor leave it

    TinyTerminal() { cells_.fill(std::vector<std::string>(Console::kColumns, " ")); }

    void feed(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1b) {
                i = escape(bytes, i);
            } else if (c == '\r') {
                column_ = 1;
                ++i;
            } else if (c == '\n') {
                row_ = std::min(row_ + 1, kRows);
                ++i;
            } else {
                ASSERT_FALSE(c < 0x20 || c == 0x7f) << "raw control byte " << int(c) << " at " << i;
                const std::size_t length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
                const std::string glyph = bytes.substr(i, length);
                ASSERT_FALSE(glyph.size() == 2 && c == 0xc2 && static_cast<unsigned char>(glyph[1]) < 0xa0)
                    << "C1 control at " << i;
                ASSERT_LE(column_, Console::kColumns) << "text beyond column 80";
                cells_[row_ - 1][column_ - 1] = glyph;
                ++column_;
                i += length;
            }
        }
    }

    std::string row(int r) const {
        std::string text;
        for (const auto& cell : cells_[r - 1]) text += cell;
        return text;
    }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }

private:
    std::size_t escape(const std::string& bytes, std::size_t at) {
        std::size_t i = at + 1;
        EXPECT_LT(i, bytes.size());
        EXPECT_EQ(bytes[i], '[') << "escape that is not a control sequence";
        ++i;
        std::vector<int> numbers{0};
        while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
            if (bytes[i] == ';')
                numbers.push_back(0);
            else
                numbers.back() = numbers.back() * 10 + (bytes[i] - '0');
            ++i;
        }
        const char final = i < bytes.size() ? bytes[i] : '?';
        if (final == 'H') {
            row_ = std::max(numbers[0], 1);
            column_ = numbers.size() > 1 ? std::max(numbers[1], 1) : 1;
        } else if (final == 'J' && numbers[0] == 2) {
            cells_.fill(std::vector<std::string>(Console::kColumns, " "));
        } else {
            ADD_FAILURE() << "unexpected control sequence ending in '" << final << "'";
        }
        return i + 1;
    }

    std::array<std::vector<std::string>, kRows> cells_;
    int row_ = 1;
    int column_ = 1;
};

std::string glyphs(const std::string& bytes) {
    std::string text;
    appendCp437(text, bytes);
    return text;
}

void write(Console& console, const std::string& text, Mark mark = Mark::LineEnd) {
    const OutputItem item{text, mark};
    console.writeItems(std::span(&item, 1));
}

void writeNumberLine(Console& console, int row, const std::string& label, std::int32_t number) {
    console.setCursor(row, 1);
    const std::array items{OutputItem{label, Mark::None}, OutputItem{number, Mark::LineEnd}};
    console.writeItems(items);
}

struct RendererFixture : ::testing::Test {
    RendererFixture() { console.setListener(&renderer); }

    void expectTerminalShowsConsole() {
        terminal.feed(output());
        for (int r = 1; r <= Console::kRows; ++r) {
            EXPECT_EQ(terminal.row(r), glyphs(console.row(r))) << "row " << r;
        }
    }

    test::FakeClock clock;
    FrameCountingBuffer buffer;
    std::ostream out{&buffer};
    TerminalRenderer renderer{out, clock};
    Console console;
    TinyTerminal terminal;

    std::string output() const { return buffer.str(); }
};

TEST_F(RendererFixture, FinalFrameShowsEveryRowAndLeavesTheCursorOnTheLastRow) {
    console.clearScreen();
    console.setCursor(10, 1);
    write(console, "Running Nightly Maint....");
    console.setCursor(10, 25);
    write(console, "|", Mark::None);
    writeNumberLine(console, 1, "Num. Questions: ", 4);
    for (int r = 1; r <= 500; ++r) writeNumberLine(console, 4, "Fixing User Record: ", r);
    console.setCursor(24, 70);
    write(console, "scrolls the screen up one row");
    renderer.finish(console);

    // A line end here would scroll a 25-row terminal and lose row 1.
    expectTerminalShowsConsole();
    EXPECT_EQ(terminal.cursorRow(), Console::kRows);
    EXPECT_EQ(terminal.cursorColumn(), 1);
}

// A note at the end (the warnings' summary) takes row 25, which the run never
// writes, cut to 79 columns: nothing scrolls, row 1 stays.
TEST_F(RendererFixture, ANoteAtTheEndTakesRow25AndScrollsNothing) {
    console.clearScreen();
    writeNumberLine(console, 1, "Num. Questions: ", 4);
    console.setCursor(15, 1);
    write(console, "Unexpected Error Number  61  Has Occured!");
    const std::string note = "2 warnings, the first: " + std::string(100, 'w');
    renderer.finish(console, note);

    terminal.feed(output());
    for (int r = 1; r < Console::kRows; ++r) EXPECT_EQ(terminal.row(r), glyphs(console.row(r))) << "row " << r;
    EXPECT_EQ(terminal.row(Console::kRows), note.substr(0, 79) + " ");
    EXPECT_EQ(terminal.cursorRow(), Console::kRows);
    EXPECT_EQ(terminal.cursorColumn(), 80);
}

TEST(TerminalRendererOnATallTerminal, ANoteIsLeftToTheLinesBelowTheScreen) {
    test::FakeClock clock;
    std::ostringstream out;
    RendererOptions options;
    options.terminalRows = 40;
    TerminalRenderer renderer{out, clock, options};
    Console console;
    console.clearScreen();
    renderer.finish(console, "Warning: printed below instead");

    TinyTerminal terminal;
    terminal.feed(out.str());
    EXPECT_EQ(terminal.row(Console::kRows), std::string(80, ' '));
    EXPECT_TRUE(renderer.roomBelowTheScreen());
}

TEST(TerminalRendererOnATallTerminal, FinishLeavesTheCursorBelowTheScreen) {
    test::FakeClock clock;
    std::ostringstream out;
    RendererOptions options;
    options.terminalRows = 40;
    TerminalRenderer renderer{out, clock, options};
    Console console;
    console.clearScreen();
    console.setCursor(25, 1);
    renderer.finish(console);

    TinyTerminal terminal;
    terminal.feed(out.str());
    EXPECT_EQ(terminal.cursorRow(), Console::kRows + 1);
    EXPECT_EQ(terminal.cursorColumn(), 1);
}

TEST_F(RendererFixture, EveryByteShowsAsItsGlyphAndNeverReachesTheTerminalRaw) {
    // Line feed and carriage return move the console's cursor, so they never
    // stand in a row; every other byte value does.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        if (b != '\n' && b != '\r') all += static_cast<char>(b);
    }
    console.clearScreen();
    write(console, all);
    renderer.finish(console);

    // Fails on any control byte or escape but the renderer's own cursor moves.
    expectTerminalShowsConsole();
    EXPECT_EQ(terminal.row(1).substr(0, 4), "\x20\xe2\x98\xba");  // byte 0 blank, byte 1 the smiling face
}

TEST_F(RendererFixture, AFrameSendsOnlyTheChangedColumnsOfChangedRows) {
    writeNumberLine(console, 4, "Fixing User Record: ", 12);
    renderer.flush(console);
    clock.advance(100ms);
    console.setCursor(4, 1);  // drawn at once: only the cursor moves
    const std::size_t before = output().size();
    clock.advance(100ms);
    const std::array items{OutputItem{std::string("Fixing User Record: "), Mark::None},
                           OutputItem{std::int32_t{13}, Mark::LineEnd}};
    console.writeItems(items);

    // "Fixing User Record:  13 " differs from the frame before in column 23
    // only; then the cursor goes where the console's stands (row 5, column 1).
    EXPECT_EQ(output().substr(before), "\x1b[4;23H3\x1b[5;1H");
}

TEST_F(RendererFixture, AMillionUpdatesCostAFewFramesAndFewClockReads) {
    constexpr int kUpdates = 1'000'000;
    for (int r = 1; r <= kUpdates; ++r) {
        writeNumberLine(console, 4, "Fixing User Record: ", r);
        if (r % 1000 == 0) clock.advance(1ms);  // a thousand updates a millisecond
    }
    // Two console changes per update; 1000 ms at 50 ms a frame.
    EXPECT_LE(buffer.flushes, 22);
    EXPECT_GE(buffer.flushes, 15);
    EXPECT_LT(clock.reads, 2 * kUpdates / 100);
    EXPECT_LT(output().size(), 2000u);

    renderer.finish(console);
    expectTerminalShowsConsole();
    EXPECT_EQ(terminal.row(4).substr(0, 29), "Fixing User Record:  1000000 ");
}

TEST_F(RendererFixture, SparseChangesAreDrawnAsTheyComeAndFlushDrawsAHeldBackOne) {
    write(console, "System Resource in use by another user. One moment please!");
    const std::size_t afterFirst = output().size();
    EXPECT_GT(afterFirst, 0u);

    clock.advance(10ms);  // too soon after the first frame: held back
    write(console, "second line");
    EXPECT_EQ(output().size(), afterFirst);

    renderer.flush(console);
    EXPECT_GT(output().size(), afterFirst);
    const std::size_t afterFlush = output().size();
    renderer.flush(console);  // nothing new to draw
    EXPECT_EQ(output().size(), afterFlush);

    clock.advance(3s);  // a long pause: the next change is drawn at once
    write(console, "third line");
    EXPECT_GT(output().size(), afterFlush);
    expectTerminalShowsConsole();
}

TEST_F(RendererFixture, FinishDrawsWhatTheThrottleHeldBackAndActsOnlyOnce) {
    write(console, "first");
    write(console, "held back");  // same instant: not drawn yet
    renderer.finish(console);
    const std::string once = output();
    renderer.finish(console);
    write(console, "after the end");

    EXPECT_EQ(output(), once);
    terminal.feed(once);
    EXPECT_EQ(terminal.row(2).substr(0, 9), "held back");
}

TEST(TerminalRendererWithoutChanges, FinishStillDrawsTheScreen) {
    test::FakeClock clock;
    std::ostringstream out;
    TerminalRenderer renderer{out, clock};
    Console console;
    renderer.finish(console);

    TinyTerminal terminal;
    terminal.feed(out.str());
    EXPECT_EQ(terminal.row(1), std::string(80, ' '));
    EXPECT_EQ(out.str().rfind("\x1b[H\x1b[2J", 0), 0u);  // the old terminal contents are erased
    EXPECT_EQ(terminal.cursorRow(), Console::kRows);
}

TEST(TerminalTakesCursorAddressing, NotWhenTermIsUnsetEmptyOrDumb) {
    const std::pair<const char*, bool> cases[] = {
        {nullptr, false}, {"", false},      {"dumb", false}, {"xterm-256color", true},
        {"linux", true},  {"screen", true}, {"vt100", true},
    };
    for (const auto& [term, addressable] : cases) {
        EXPECT_EQ(terminalTakesCursorAddressing(term), addressable) << (term ? term : "(unset)");
    }
}

}  // namespace
}  // namespace kwz
