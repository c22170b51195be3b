#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kwz {

// Sign position (space or '-') followed by the digits: 7 -> " 7", -42 -> "-42".
std::string numberToText(std::int32_t value);

// Reads a number from the start of a text the way the door's BASIC does:
// &H/&O forms, blanks ignored inside decimal numbers, E or D exponents,
// stops at the first character that cannot continue the number; no digits -> 0.
double textToNumber(std::string_view text);

// Nearest whole number, halves to even; out of range throws RunError(failCode).
std::int16_t narrowToInt16(double value, int failCode);
std::int32_t narrowToInt32(double value, int failCode);

// Removes leading and trailing spaces (0x20 only).
std::string trimText(std::string_view text);

}  // namespace kwz
