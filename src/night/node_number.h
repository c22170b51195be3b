#pragma once

#include <cstdint>
#include <string_view>

namespace kwz {

// The node number from the command tail, read as the door's BASIC reads it:
// leading spaces dropped, letters as capitals, blanks ignored between digits,
// reading stopped at the first character that cannot continue the number,
// halves to even. RunError(6) when it does not fit 16 bits.
std::int16_t nodeNumberFromTail(std::string_view commandTail);

}  // namespace kwz
