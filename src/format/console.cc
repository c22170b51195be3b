#include "format/console.h"

#include <algorithm>
#include <cstring>

#include "format/error_codes.h"
#include "format/item_text.h"
#include "format/run_error.h"

namespace kwz {

namespace {

constexpr int kZoneWidth = 14;
constexpr int kLastZoneStart = 57;  // a zone mark from here on goes to the next row

bool movesToNextRow(char c) { return c == '\r' || c == '\n'; }

}  // namespace

Console::Console() { rows_.fill(std::string(kColumns, ' ')); }

void Console::clearScreen() {
    for (int r = 0; r < kScrollRows; ++r) std::fill(rows_[r].begin(), rows_[r].end(), ' ');
    row_ = 1;
    column_ = 1;
    changed();
}

void Console::setCursor(int row, int column) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns) {
        throw RunError(code::kIllegalCall,
                       "set the cursor to row " + std::to_string(row) + ", column " + std::to_string(column));
    }
    row_ = row;
    column_ = column;
    changed();
}

void Console::writeItems(std::span<const OutputItem> items) {
    ItemTextBuffer numberText;
    for (const OutputItem& item : items) writeItem(itemText(item.value, numberText), item.mark);
    changed();
}

void Console::writeItem(std::string_view text, Mark mark) {
    // An item that does not fit the rest of the row starts on a fresh one.
    const auto columnsLeft = static_cast<std::size_t>(kColumns + 1 - column_);
    if (column_ != 1 && text.size() > columnsLeft) nextRow();
    lastItemStart_ = {row_, column_};
    putText(text);
    if (mark == Mark::LineEnd) {
        nextRow();
    } else if (mark == Mark::NextZone) {
        if (column_ >= kLastZoneStart) {
            nextRow();
        } else {
            const int spaces = kZoneWidth - (column_ - 1) % kZoneWidth;
            std::memset(rows_[row_ - 1].data() + (column_ - 1), ' ', static_cast<std::size_t>(spaces));
            column_ += spaces;
        }
    }
}

void Console::putText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (movesToNextRow(text[i])) {
            nextRow();
            ++i;
            continue;
        }
        if (column_ > kColumns) nextRow();
        // Copy the run of plain characters that fits on this row in one go.
        const std::size_t room = static_cast<std::size_t>(kColumns + 1 - column_);
        const std::size_t limit = std::min(text.size(), i + room);
        std::size_t end = i;
        while (end < limit && !movesToNextRow(text[end])) ++end;
        std::memcpy(rows_[row_ - 1].data() + (column_ - 1), text.data() + i, end - i);
        column_ += static_cast<int>(end - i);
        i = end;
    }
}

void Console::nextRow() {
    column_ = 1;
    if (row_ < kScrollRows) {
        ++row_;
        return;
    }
    // From the bottom of the scrolling area, or from the last row, which
    // stays as it is: the scrolling area moves up and output goes on at
    // its bottom.
    scrollUp();
    row_ = kScrollRows;
}

void Console::scrollUp() {
    // Rotating moves the row buffers, so scrolling never allocates.
    std::rotate(rows_.begin(), rows_.begin() + 1, rows_.begin() + kScrollRows);
    std::string& bottom = rows_[kScrollRows - 1];
    std::fill(bottom.begin(), bottom.end(), ' ');
}

void Console::changed() {
    ++version_;
    if (listener_ != nullptr) listener_->consoleChanged(*this);
}

}  // namespace kwz
