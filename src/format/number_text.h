#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kwz {

// Sign position (space or '-') followed by the digits: 7 -> " 7", -42 -> "-42".
std::string numberToText(std::int32_t value);

// The same into a caller's buffer of at least kNumberTextCapacity bytes, for
// output paths that must not allocate; returns the length written.
inline constexpr std::size_t kNumberTextCapacity = 11;
std::size_t writeNumberText(std::int32_t value, char* out);

// A single as a plain statement shows it: sign position, at most 7
// significant digits, no trailing zeros, no 0 before the point (" .5",
// "-57.14286", " 1E+07"). Needs kSingleTextCapacity bytes.
inline constexpr std::size_t kSingleTextCapacity = 16;
std::size_t writeSingleText(float value, char* out);

// Reads a number from the start of a text the way the door's BASIC does:
// &H/&O forms, blanks ignored inside decimal numbers, E or D exponents,
// stops at the first character that cannot continue the number; no digits -> 0.
double textToNumber(std::string_view text);

// Nearest whole number, halves to even; out of range throws RunError(failCode).
std::int16_t narrowToInt16(double value, int failCode);
std::int32_t narrowToInt32(double value, int failCode);

// Removes leading and trailing spaces (0x20 only).
std::string trimText(std::string_view text);
// trimText as a view of the text itself.
std::string_view trimmedText(std::string_view text);

}  // namespace kwz
