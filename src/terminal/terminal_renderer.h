#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "files/clock.h"
#include "format/console.h"

namespace kwz {

struct RendererOptions {
    // Longest run of console changes between two looks at the clock while
    // updates pour in; right after a frame the clock is read at once again.
    std::uint32_t maxChangesBetweenClockReads = 1024;
    // At most one frame per interval (20 a second).
    std::chrono::milliseconds frameInterval{50};
    // Height of the terminal: one of exactly 25 rows keeps the cursor on the
    // last (unused) row at the end, so nothing scrolls the screen away.
    int terminalRows = Console::kRows;
};

// Shows the virtual 80x25 screen on a terminal with ANSI cursor addressing.
// Frames are throttled, and each frame sends only the changed part of each
// changed row. Every byte goes out as its code page 437 glyph, so the only
// control bytes the terminal sees are the renderer's own.
class TerminalRenderer : public ConsoleListener {
public:
    TerminalRenderer(std::ostream& out, Clock& clock, RendererOptions options = {});

    void consoleChanged(const Console& console) override;

    // Draws a change still held back by the throttle (call before a long pause).
    void flush(const Console& console);

    // Draws the final frame, whatever the throttle says, and leaves the
    // terminal's cursor at the start of the line below the screen, or of
    // row 25 on a terminal of 25 rows, where the note (if any, cut to 79
    // columns) is shown: the run never writes that row, and a line below it
    // would scroll the frame away. Only the first call acts.
    void finish(const Console& console, std::string_view lastRowNote = {});

    // Whether lines printed after finish keep the frame in place.
    bool roomBelowTheScreen() const { return options_.terminalRows > Console::kRows; }

private:
    void drawFrame(const Console& console);
    void drawChangedSpan(int row, const std::string& wanted);
    void moveTo(int row, int column);

    std::ostream& out_;
    Clock& clock_;
    RendererOptions options_;

    std::array<std::string, Console::kRows> shown_;  // what the terminal holds now
    std::string frame_;                              // bytes of the frame being built
    bool started_ = false;
    bool finished_ = false;
    std::uint64_t drawnVersion_ = 0;
    std::uint32_t changesSinceClockRead_ = 0;
    std::uint32_t changesBetweenClockReads_ = 1;
    Clock::TimePoint lastFrame_{};
};

// Whether a terminal whose TERM reads so takes cursor addressing: not when
// TERM is unset, empty or "dumb" (an editor's shell, a serial console), where
// the renderer's escapes would only garble the screen.
bool terminalTakesCursorAddressing(const char* term);

}  // namespace kwz
