#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "format/output_item.h"

namespace kwz {

class Console;

// Told after every change of the console (a renderer throttles on its own).
class ConsoleListener {
public:
    virtual ~ConsoleListener() = default;
    virtual void consoleChanged(const Console& console) = 0;
};

// The PC text console as a pure 80x25 model: a cursor, wrapping at the end
// of a row, print zones, and a scrolling area of rows 1 to 24. Renderers
// read it; nothing here touches a terminal.
class Console {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;

    Console();

    void clearScreen();
    void setCursor(int row, int column);  // RunError(code::kIllegalCall) when off the screen
    int cursorRow() const { return row_; }
    // 81 right after a character in column 80: the wrap waits for the next
    // character, so a full row followed by a line end leaves no blank row.
    int cursorColumn() const { return column_; }

    // One plain output statement (numbers in console form, zones, line end).
    void writeItems(std::span<const OutputItem> items);
    // Where the last item of the latest writeItems began, after any wrap
    // before it: for a caller that writes that item alone over it again.
    struct Position {
        int row = 0;
        int column = 0;
    };
    Position lastItemStart() const { return lastItemStart_; }

    // Row r (1-based) as exactly 80 bytes.
    const std::string& row(int r) const { return rows_[r - 1]; }
    const std::array<std::string, kRows>& rows() const { return rows_; }

    // Bumped on every change, so a renderer can tell cheaply whether to redraw.
    std::uint64_t version() const { return version_; }

    void setListener(ConsoleListener* listener) { listener_ = listener; }

private:
    static constexpr int kScrollRows = kRows - 1;  // the last row never scrolls

    void writeItem(std::string_view text, Mark mark);
    void putText(std::string_view text);
    void nextRow();
    void scrollUp();
    void changed();

    std::array<std::string, kRows> rows_;
    int row_ = 1;
    int column_ = 1;
    Position lastItemStart_;
    std::uint64_t version_ = 0;
    ConsoleListener* listener_ = nullptr;
};

}  // namespace kwz
