#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "questions/run_context.h"
#include "terminal/colour_table.h"

namespace kwz {

// A results display as text for the sysop's screen or a pipe: CR LF (or a
// lone LF) becomes a newline, every colour code (byte 3 and the character
// after it) becomes its escape sequence from `colours`, or nothing when
// `colours` is null, and every other byte becomes its code page 437 glyph in
// UTF-8, so no byte of the file reaches the terminal raw. A byte 26 ends the
// text, as it ends a DOS text file; a byte 3 with no code after it on its
// line is dropped. Colours are reset at the end, and the text always ends
// with a newline.
std::string renderResultsDisplay(std::string_view bytes, const ColourTable* colours);

// Whether --show draws in colour: only on a terminal that is not a dumb one
// (TERM=dumb), and neither --no-color nor a non-empty NO_COLOR in the
// environment.
bool showInColour(bool outputIsTerminal, bool noColorOption, const char* noColorVariable, const char* termVariable);

// Question n's results display, found as the nightly run finds it:
// syspaths.cfg read for menuDir, then menuDir + KWZRn.MNU, every name looked
// up as DOS would. Reading syspaths.cfg creates it when it is missing, so
// ctx must sit on a file system that keeps changes away from the disk (an
// overlay). RunError for a failure other than the display being missing.
struct ResultsDisplay {
    std::string dosName;  // menuDir + "KWZRn.MNU"
    std::string hostPath;
    std::optional<std::string> bytes;           // none: no such file
    std::optional<std::int32_t> questionCount;  // none: the question file could not be looked at
};
ResultsDisplay readResultsDisplay(RunContext& ctx, std::int32_t number);

// --show N: prints the display on out, problems on err; returns the exit
// status (0 shown, 1 missing or unreadable).
int showResults(RunContext& ctx, std::int32_t number, const ColourTable* colours, std::ostream& out, std::ostream& err);

}  // namespace kwz
