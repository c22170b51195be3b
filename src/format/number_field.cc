#include "format/number_field.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <variant>

namespace kwz {

namespace {

// The significant digits of a value: value = 0.digits x 10^pointPosition,
// so pointPosition is the number of integer digits when it is positive.
// No leading zero; zero itself has no digits.
struct DecimalDigits {
    static constexpr int kCapacity = 20;
    char digits[kCapacity];
    int count = 0;
    int pointPosition = 0;
    bool negative = false;

    int integerDigits() const { return count > 0 && pointPosition > 0 ? pointPosition : 0; }
    char at(int index) const { return index >= 0 && index < count ? digits[index] : '0'; }

    // Keeps the first `keep` digits, adding 1 to the last one kept when the
    // first one dropped is 5 or more: the magnitude rounds half away from zero.
    void roundTo(int keep) {
        if (keep >= count) return;
        if (keep < 0) {
            count = 0;
            return;
        }
        const bool up = digits[keep] >= '5';
        count = keep;
        if (!up) return;
        int last = count - 1;
        while (last >= 0 && digits[last] == '9') --last;
        if (last < 0) {
            digits[0] = '1';  // 9...9 carries into a new leading digit
            count = 1;
            ++pointPosition;
        } else {
            ++digits[last];
            count = last + 1;
        }
    }
};

DecimalDigits wholeDigits(std::int64_t value) {
    DecimalDigits d;
    d.negative = value < 0;
    const std::uint64_t magnitude =
        d.negative ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (magnitude == 0) return d;
    const auto result = std::to_chars(d.digits, d.digits + DecimalDigits::kCapacity, magnitude);
    d.count = static_cast<int>(result.ptr - d.digits);
    d.pointPosition = d.count;
    return d;
}

// One conversion of the single's exact value to 16 significant digits.
DecimalDigits singleDigits(float value) {
    DecimalDigits d;
    d.negative = value < 0.0f;
    if (value == 0.0f) return d;
    char text[32];  // d.ddddddddddddddde+XX
    const auto result = std::to_chars(text, text + sizeof text, std::fabs(static_cast<double>(value)),
                                      std::chars_format::scientific, 15);
    const char* exponentMark = text + 17;
    d.digits[0] = text[0];
    for (int i = 1; i < 16; ++i) d.digits[i] = text[i + 1];
    d.count = 16;
    while (d.digits[d.count - 1] == '0') --d.count;
    int exponent = 0;
    std::from_chars(exponentMark + 1 + (exponentMark[1] == '+'), result.ptr, exponent);
    d.pointPosition = exponent + 1;
    return d;
}

// A single's digits rounded half away from zero at `decimals` places, in
// double arithmetic where that is exact: a single has 24 significant bits
// and 10^4 takes 10 more, so the scaled magnitude is exact, and below 2^52
// adding one half is exact too. None where it would not be, or past 4 places.
std::optional<DecimalDigits> roundedSingleDigits(float value, int decimals) {
    static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    if (decimals < 0 || decimals > 4) return std::nullopt;
    const double scaled = std::fabs(static_cast<double>(value)) * kScale[decimals];
    if (!(scaled < 0x1p52)) return std::nullopt;
    DecimalDigits d = wholeDigits(static_cast<std::int64_t>(scaled + 0.5));
    d.negative = value < 0.0f;
    d.pointPosition = d.count - decimals;
    return d;
}

void appendSign(OutputBuffer& out, const DecimalDigits& d) {
    if (d.negative) out.append('-');
}

void appendIntegerDigits(OutputBuffer& out, const DecimalDigits& d) {
    for (int i = 0; i < d.integerDigits(); ++i) out.append(d.at(i));
}

void appendDecimals(OutputBuffer& out, const DecimalDigits& d, int decimals) {
    if (decimals == 0) return;
    out.append('.');
    for (int i = 0; i < decimals; ++i) out.append(d.at(d.pointPosition + i));
}

// Far too wide for its field: "%" and the value to 7 significant digits
// with an exponent, as the single it is shown as (" 2.147484E+09").
void appendExponential(OutputBuffer& out, DecimalDigits d) {
    d.roundTo(7);
    out.append('%');
    appendSign(out, d);
    out.append(d.at(0));
    out.append('.');
    for (int i = 1; i < 7; ++i) out.append(d.at(i));
    char exponent[8];
    const int power = d.pointPosition - 1;
    const auto result = std::to_chars(exponent, exponent + sizeof exponent, power < 0 ? -power : power);
    out.append(power < 0 ? "E-" : "E+");
    if (result.ptr - exponent < 2) out.append('0');
    out.append(std::string_view(exponent, static_cast<std::size_t>(result.ptr - exponent)));
}

// A single that holds no number (a division by zero upstream) still gets a
// recognisable, overflow-marked field instead of arbitrary digits.
void appendNotFinite(OutputBuffer& out, float value) {
    out.append(std::isnan(value) ? "%NAN" : value < 0.0f ? "%-INF" : "%INF");
}

// Positions beyond the field after which the digits give way to an exponent.
constexpr int kMaxOverflowPositions = 4;

// Digits already rounded to the field's decimals, right-aligned in its
// integer positions, or after a "%" when they need more.
void appendRounded(OutputBuffer& out, const DecimalDigits& d, long positions, int places) {
    const long needed = d.integerDigits() + (d.negative ? 1 : 0);
    // Below 1 the result gets a 0 before the point when a position is left.
    const bool leadingZero = d.integerDigits() == 0 && needed < positions;
    if (needed > positions) {
        out.append('%');
    } else {
        out.appendRepeated(' ', static_cast<std::size_t>(positions - needed - (leadingZero ? 1 : 0)));
    }
    appendSign(out, d);
    if (leadingZero) out.append('0');
    appendIntegerDigits(out, d);
    appendDecimals(out, d, places);
}

}  // namespace

void writeNumberField(OutputBuffer& out, std::size_t integerPositions, std::size_t decimals, const OutputValue& value) {
    const int places = static_cast<int>(decimals);
    const long positions = static_cast<long>(integerPositions);
    DecimalDigits d;
    if (const auto* single = std::get_if<float>(&value)) {
        if (!std::isfinite(*single)) {
            appendNotFinite(out, *single);
            return;
        }
        // The usual percentage, rounded at once; a value far too wide for
        // its field needs its exact digits for the exponent form below.
        if (const auto rounded = roundedSingleDigits(*single, places);
            rounded && rounded->integerDigits() + (rounded->negative ? 1 : 0) <= positions) {
            appendRounded(out, *rounded, positions, places);
            return;
        }
        d = singleDigits(*single);
    } else {
        d = wholeDigits(std::holds_alternative<std::int16_t>(value) ? std::get<std::int16_t>(value)
                                                                    : std::get<std::int32_t>(value));
    }
    const DecimalDigits exact = d;
    d.roundTo(d.pointPosition + places);

    const long needed = d.integerDigits() + (d.negative ? 1 : 0);
    if (needed > positions + kMaxOverflowPositions) {
        appendExponential(out, exact);
        return;
    }
    appendRounded(out, d, positions, places);
}

}  // namespace kwz
