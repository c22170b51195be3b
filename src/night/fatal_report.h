#pragma once

#include <string>

#include "format/console.h"
#include "format/run_error.h"

namespace kwz {

inline constexpr int kFatalRow = 15;

// "Unexpected Error Number " + code + " Has Occured!" at row 15, column 1,
// byte for byte as the door's sysops know it.
void writeFatalLine(Console& console, int code);

// The same line as text, for logs: the code in console form (" 62 ").
std::string fatalLineText(int code);

// What a sysop needs to find the cause: operation, DOS name, host path and
// host error text, and whether the lock was kept for the next run.
std::string fatalDetail(const RunError& error, bool lockKept);

// The detail below the fatal line, on one row or a few: line breaks in it
// become spaces and a detail too long is cut, so the screen never scrolls
// the fatal line away from row 15.
void writeFatalDetail(Console& console, const std::string& detail);

}  // namespace kwz
