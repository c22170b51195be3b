#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kwz {

// The node number from the command tail, read as the door's BASIC reads it:
// leading spaces dropped, letters as capitals, blanks ignored between digits,
// reading stopped at the first character that cannot continue the number,
// halves to even. RunError(6) when it does not fit 16 bits.
std::int16_t nodeNumberFromTail(std::string_view commandTail);

// For a command tail that holds no number at all ("abc", "X4"), which the
// door reads as node 0: a warning that says so. Nothing for an empty tail
// (node 0 as asked) or one that starts with a number ("4X" is node 4).
std::optional<std::string> nodeNumberWarning(std::string_view commandTail);

}  // namespace kwz
