/*
 * Words a fatal error as a fixed line with its code and as a longer detail, and writes both to the
 * console. writeFatalLine sets the cursor itself, while writeFatalDetail writes from where the
 * cursor stands, so the fatal line has to be written first.
 */
#include "night/fatal_report.h"

#include <cstdint>

#include "format/error_codes.h"
#include "format/number_text.h"

namespace kwz {

namespace {

// Rows 16 to 23: the line end after row 23 still stops at row 24, unscrolled.
constexpr std::size_t kDetailLimit = (Console::kRows - 2 - kFatalRow) * Console::kColumns;

// Line breaks are replaced one for one, so the length stays the same and a CR LF leaves two
// spaces.
std::string fitBelowFatalLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    // The three dots count towards kDetailLimit, so a cut text is exactly that long.
    if (text.size() > kDetailLimit) text = text.substr(0, kDetailLimit - 3) + "...";
    return text;
}

}  // namespace

void writeFatalLine(Console& console, int code) {
    console.setCursor(kFatalRow, 1);
    const OutputItem items[] = {
        {std::string("Unexpected Error Number "), Mark::None},
        {static_cast<std::int32_t>(code), Mark::None},
        {std::string(" Has Occured!"), Mark::LineEnd},
    };
    console.writeItems(items);
}

std::string fatalLineText(int code) { return "Unexpected Error Number " + numberToText(code) + " " + " Has Occured!"; }

std::string fatalDetail(const RunError& error, bool lockKept) {
    std::string text = "Error " + std::to_string(error.code()) + " (" + std::string(code::meaning(error.code())) +
                       "): " + error.detail();
    // The host path is named only when the error carries one.
    if (lockKept) {
        text += ". The door stays locked on every node until this is fixed (error " + std::to_string(error.code()) +
                (error.hostPath().empty() ? std::string() : " on " + error.hostPath()) +
                ") and kwzmaint is run again: FILELOCK.KWZ is kept because the compaction is half done, and the "
                "next run finishes it";
    }
    return text;
}

void writeFatalDetail(Console& console, const std::string& detail) {
    const OutputItem item{fitBelowFatalLine(detail), Mark::LineEnd};
    console.writeItems({&item, 1});
}

}  // namespace kwz
