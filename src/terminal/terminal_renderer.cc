/*
 * Draws the virtual screen by comparing it with a copy of what the terminal already holds and
 * sending only the differences. Change notices pass a throttle that counts changes before it reads
 * the clock; flush and finish bypass it and compare the console's version with the last one drawn.
 * Each frame is gathered in one buffer before it is written. Once finish has run, nothing more is
 * drawn.
 */
#include "terminal/terminal_renderer.h"

#include <algorithm>
#include <string_view>

#include "terminal/cp437.h"

namespace kwz {

namespace {
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kEraseDisplay = "\x1b[2J";
}  // namespace

TerminalRenderer::TerminalRenderer(std::ostream& out, Clock& clock, RendererOptions options)
    : out_(out), clock_(clock), options_(options) {
    // A maximum of 0 would pull the gap down to 0, where doubling no longer raises it and every
    // change reads the clock.
    options_.maxChangesBetweenClockReads = std::max<std::uint32_t>(options_.maxChangesBetweenClockReads, 1);
}

void TerminalRenderer::consoleChanged(const Console& console) {
    if (finished_ || ++changesSinceClockRead_ < changesBetweenClockReads_) return;
    changesSinceClockRead_ = 0;
    const Clock::TimePoint now = clock_.now();
    // The first frame is never held back. Each early read doubles the gap from 1, so the default
    // maximum of 1024 is reached after ten.
    if (started_ && now - lastFrame_ < options_.frameInterval) {
        // Too soon: look less often while changes keep coming this fast.
        changesBetweenClockReads_ = std::min(changesBetweenClockReads_ * 2, options_.maxChangesBetweenClockReads);
        // The change stays undrawn until a later one passes the throttle or flush or finish is
        // called; no timer runs here.
        return;
    }
    drawFrame(console);
    lastFrame_ = now;
    changesBetweenClockReads_ = 1;
}

void TerminalRenderer::flush(const Console& console) {
    if (finished_ || (started_ && console.version() == drawnVersion_)) return;
    drawFrame(console);
    lastFrame_ = clock_.now();
    changesSinceClockRead_ = 0;
    changesBetweenClockReads_ = 1;
}

void TerminalRenderer::finish(const Console& console, std::string_view lastRowNote) {
    if (finished_) return;
    if (!started_ || console.version() != drawnVersion_) drawFrame(console);
    // The run never writes row 25, so on a terminal of exactly 25 rows the
    // shell's prompt may take it; a line end there would scroll row 1 away.
    frame_.clear();
    moveTo(Console::kRows, 1);
    if (roomBelowTheScreen()) {
        frame_ += "\r\n";
    } else {
        // Column 80 stays free: a glyph there could wrap the cursor onto a new row.
        appendCp437(frame_, lastRowNote.substr(0, Console::kColumns - 1));
    }
    out_.write(frame_.data(), static_cast<std::streamsize>(frame_.size()));
    out_.flush();
    finished_ = true;
}

void TerminalRenderer::drawFrame(const Console& console) {
    frame_.clear();
    if (!started_) {
        frame_ += kHome;
        frame_ += kEraseDisplay;
        // Matches the erased display, so blank rows send nothing in the first frame.
        shown_.fill(std::string(Console::kColumns, ' '));
        started_ = true;
    }
    for (int r = 1; r <= Console::kRows; ++r) drawChangedSpan(r, console.row(r));
    moveTo(console.cursorRow(), std::clamp(console.cursorColumn(), 1, static_cast<int>(Console::kColumns)));
    out_.write(frame_.data(), static_cast<std::streamsize>(frame_.size()));
    out_.flush();
    drawnVersion_ = console.version();
}

void TerminalRenderer::drawChangedSpan(int row, const std::string& wanted) {
    std::string& shown = shown_[static_cast<std::size_t>(row - 1)];
    if (shown == wanted) return;
    const std::size_t width = std::min(wanted.size(), static_cast<std::size_t>(Console::kColumns));
    std::size_t first = 0;
    while (first < width && wanted[first] == shown[first]) ++first;
    std::size_t last = width;
    while (last > first && wanted[last - 1] == shown[last - 1]) --last;
    // With HELLO shown and HALLO wanted, first is 1 and last is 2: only the A goes out, at column
    // 2. A row shorter than the screen can differ from the copy yet match over its own width,
    // which leaves the span empty.
    if (first < last) {
        moveTo(row, static_cast<int>(first) + 1);
        appendCp437(frame_, std::string_view(wanted).substr(first, last - first));
    }
    // Equal lengths out and in keep the copy at full width, which the indexing above relies on.
    shown.replace(0, width, wanted, 0, width);
}

void TerminalRenderer::moveTo(int row, int column) {
    frame_ += "\x1b[";
    frame_ += std::to_string(row);
    frame_ += ';';
    frame_ += std::to_string(column);
    frame_ += 'H';
}

bool terminalTakesCursorAddressing(const char* term) {
    return term != nullptr && term[0] != '\0' && std::string_view(term) != "dumb";
}

}  // namespace kwz
