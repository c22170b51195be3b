/*
 * Formats 32-bit integers and singles into a caller's buffer with std::to_chars. The sign position
 * is written first and the digits of the magnitude after it; the returned length counts both, and
 * no terminating zero is added.
 */
#include "format/number_text.h"
#include "format/upper_case.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kwz {

std::size_t writeNumberText(std::int32_t value, char* out) {
    out[0] = value < 0 ? '-' : ' ';
    // Unsigned negation keeps -2147483648 representable.
    const std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    const auto result = std::to_chars(out + 1, out + kNumberTextCapacity, magnitude);
    return static_cast<std::size_t>(result.ptr - out);
}

std::string numberToText(std::int32_t value) {
    char text[kNumberTextCapacity];
    return std::string(text, writeNumberText(value, text));
}

std::size_t writeSingleText(float value, char* out) {
    // Negative zero and NaN get a blank here; fabs below keeps to_chars from writing a sign of its
    // own.
    out[0] = std::signbit(value) && !std::isnan(value) && value != 0.0f ? '-' : ' ';
    char* const digits = out + 1;
    const auto result =
        std::to_chars(digits, out + kSingleTextCapacity, std::fabs(value), std::chars_format::general, 7);
    std::size_t length = static_cast<std::size_t>(result.ptr - digits);
    // 0.5 becomes .5 by moving the rest down one byte; a lone 0 has length 1 and stays.
    if (length > 1 && digits[0] == '0' && digits[1] == '.') {
        std::memmove(digits, digits + 1, length - 1);
        --length;
    }
    for (std::size_t i = 0; i < length; ++i) {
        digits[i] = toUpperAscii(digits[i]);
    }
    return length + 1;
}

}  // namespace kwz
