/*
 * Turns the text of a number into a double, reading as far as it makes sense and ignoring the
 * rest; text with no number in it gives 0. textToNumber skips leading blanks and picks the path:
 * after '&' readRadixNumber takes hexadecimal or octal digits, otherwise scanDecimal splits the
 * text into DecimalParts and convertDecimal turns these into a value. The scan only collects, so
 * the size of the number matters first in the conversion.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "format/number_text.h"
#include "format/upper_case.h"

namespace kwz {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Inside a decimal number these are skipped wherever they stand.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Gives -1 for a character that is no digit of the base: 'f' is 15 in base 16 but -1 in base 8.
// Starting from value = base makes other characters fail the final test.
int digitValue(char c, int base) {
    int value = base;
    if (isDigit(c))
        value = c - '0';
    else if (toUpperAscii(c) >= 'A' && toUpperAscii(c) <= 'F')
        value = toUpperAscii(c) - 'A' + 10;
    return value < base ? value : -1;
}

// After the '&': "H" hexadecimal, "O" or nothing octal. No blanks inside.
double readRadixNumber(std::string_view text) {
    int base = 8;
    std::size_t i = 0;
    const char kind = text.empty() ? '\0' : toUpperAscii(text[0]);
    if (kind == 'H') base = 16;
    if (kind == 'H' || kind == 'O') i = 1;
    double value = 0.0;
    // Ends at the first character that is no digit of the base: "H1FG" gives 31, "17" gives 15 in
    // octal, and "H" alone gives 0.
    for (int digit; i < text.size() && (digit = digitValue(text[i], base)) >= 0; ++i) {
        value = value * base + digit;
    }
    return value;
}

// The pieces of a decimal number as read, before conversion.
struct DecimalParts {
    bool negative = false;
    std::string digits;              // every mantissa digit, point removed
    std::int64_t integerDigits = 0;  // how many of them stand before the point
    std::int64_t exponent = 0;
};

enum class DecimalState { Sign, Integer, Fraction, ExponentSign, ExponentDigits, Done };

// Large enough to overflow or underflow any double, small enough never to wrap.
constexpr std::int64_t kExponentLimit = 1'000'000;

// One pass with a state for each part of the number. "-1 2.5E1" leaves negative set, digits "125",
// integerDigits 2 and exponent 1, which convertDecimal makes -125.
DecimalParts scanDecimal(std::string_view text) {
    DecimalParts parts;
    bool exponentNegative = false;
    DecimalState state = DecimalState::Sign;
    for (std::size_t i = 0; i < text.size() && state != DecimalState::Done; ++i) {
        const char c = toUpperAscii(text[i]);
        if (isBlank(c)) continue;
        switch (state) {
            case DecimalState::Sign:
                // The state moves on before the sign is looked at, so a second sign ends the
                // number: "--5" gives 0.
                state = DecimalState::Integer;
                if (c == '+' || c == '-') {
                    parts.negative = c == '-';
                    break;
                }
                // A character that is no sign already belongs to the number and is read as such.
                [[fallthrough]];
            case DecimalState::Integer:
                if (isDigit(c)) {
                    parts.digits += c;
                    ++parts.integerDigits;
                } else if (c == '.') {
                    state = DecimalState::Fraction;
                } else if (c == 'E' || c == 'D') {
                    state = DecimalState::ExponentSign;
                } else {
                    state = DecimalState::Done;
                }
                break;
            case DecimalState::Fraction:
                if (isDigit(c))
                    parts.digits += c;
                else if (c == 'E' || c == 'D')
                    state = DecimalState::ExponentSign;
                else
                    state = DecimalState::Done;
                break;
            case DecimalState::ExponentSign:
                state = DecimalState::ExponentDigits;
                if (c == '+' || c == '-') {
                    exponentNegative = c == '-';
                    break;
                }
                [[fallthrough]];
            case DecimalState::ExponentDigits:
                if (isDigit(c))
                    parts.exponent = std::min(parts.exponent * 10 + (c - '0'), kExponentLimit);
                else
                    state = DecimalState::Done;
                break;
            case DecimalState::Done: break;
        }
    }
    if (exponentNegative) parts.exponent = -parts.exponent;
    return parts;
}

double convertDecimal(DecimalParts& parts) {
    const std::size_t firstSignificant = parts.digits.find_first_not_of('0');
    // No digits at all, or only zeros, end here before the sign is applied, so "-0" gives plain 0.
    if (firstSignificant == std::string::npos) return 0.0;
    parts.digits.erase(0, firstSignificant);
    // Dropped zeros shift the point. "0.05" has digits "005" and integerDigits 1; without the two
    // zeros that is "5" and -1, so the scale is -1 - 1 + 0 = -2 and the text becomes "5e-2".
    parts.integerDigits -= static_cast<std::int64_t>(firstSignificant);
    // digits x 10^(integerDigits - count + exponent), written for from_chars.
    const std::int64_t scale = parts.integerDigits - static_cast<std::int64_t>(parts.digits.size()) + parts.exponent;
    parts.digits += 'e';
    parts.digits += std::to_string(scale);
    double value = 0.0;
    // Taken only after the exponent is appended, since appending may move the string's storage.
    const char* begin = parts.digits.data();
    const auto result = std::from_chars(begin, begin + parts.digits.size(), value);
    // from_chars leaves value unchanged when out of range, so the result is chosen here: "1e400"
    // gives 1 + 400 > 0 and becomes infinity, "1e-400" gives -399 and becomes 0.
    if (result.ec == std::errc::result_out_of_range) {
        // The decimal order of the leading digit tells overflow from underflow.
        value = parts.integerDigits + parts.exponent > 0 ? HUGE_VAL : 0.0;
    }
    return parts.negative ? -value : value;
}

}  // namespace

double textToNumber(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) return 0.0;
    text.remove_prefix(start);
    if (text[0] == '&') return readRadixNumber(text.substr(1));
    DecimalParts parts = scanDecimal(text);
    return convertDecimal(parts);
}

}  // namespace kwz
