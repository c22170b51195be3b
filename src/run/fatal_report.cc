/*
 * Words the end of a run that failed: a short line with the error code at a fixed row, and a
 * longer detail text. The detail is written at the cursor, so it follows the short line only when
 * written after it.
 */
#include "run/fatal_report.h"

#include <cstdint>

#include "files/error_codes.h"

namespace kwz {

void writeFatalLine(Console& console, int code) {
    console.setCursor(kFatalRow, 1);
    const OutputItem items[] = {
        {std::string("Unexpected Error Number "), Mark::None},
        {static_cast<std::int32_t>(code), Mark::None},
        {std::string(" Has Occured!"), Mark::LineEnd},
    };
    console.writeItems(items);
}

std::string fatalDetail(const RunError& error, bool lockKept) {
    std::string text = "Error " + std::to_string(error.code()) + " (" +
                       std::string(code::meaning(error.code())) + "): " + error.detail();
    // The added sentence brings its own full stop, as the detail before it ends without one.
    if (lockKept) {
        text += ". FILELOCK.KWZ stays held: the compaction is half done, the next run will finish the work";
    }
    return text;
}

void writeFatalDetail(Console& console, const std::string& detail) {
    const OutputItem item{detail, Mark::LineEnd};
    console.writeItems({&item, 1});
}

}  // namespace kwz
