// textToNumber, the narrowings and the node number over arbitrary text.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "format/number_text.h"
#include "format/run_error.h"
#include "fuzz_check.h"
#include "night/node_number.h"

namespace {

using namespace kwz;

// Accepts just two outcomes from a narrowing: the nearest whole number when it lies in low..high,
// or a RunError carrying the very failCode that was passed in.
template <class Int>
void checkNarrowing(double value, Int (*narrow)(double, int), int failCode, double low, double high) {
    // nearbyint rounds halves to even in the default rounding mode.
    const double nearest = std::nearbyint(value);
    // The range is tested after rounding, so for 16 bits 32767.4 fits as 32767, while 32767.5 goes
    // to the even 32768 and must be refused. Infinities fail the bounds.
    const bool fits = !std::isnan(value) && nearest >= low && nearest <= high;
    try {
        const Int got = narrow(value, failCode);
        KWZ_FUZZ_CHECK(fits, "%.17g narrowed to %lld though it does not fit", value, static_cast<long long>(got));
        KWZ_FUZZ_CHECK(static_cast<double>(got) == nearest, "%.17g narrowed to %lld, nearest is %.17g", value,
                       static_cast<long long>(got), nearest);
    } catch (const RunError& error) {
        KWZ_FUZZ_CHECK(!fits, "%.17g refused though %.17g fits", value, nearest);
        KWZ_FUZZ_CHECK(error.code() == failCode, "%.17g refused with code %d, not %d", value, error.code(), failCode);
    }
}

void checkNarrowings(double value) {
    checkNarrowing<std::int16_t>(value, narrowToInt16, 6, -32768.0, 32767.0);
    checkNarrowing<std::int32_t>(value, narrowToInt32, 63, -2147483648.0, 2147483647.0);
}

// NaN compares unequal to itself, so two NaN readings need their own clause to count as the same.
bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string capitals(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const double value = textToNumber(text);
    KWZ_FUZZ_CHECK(!std::isnan(value), "a number read from text is NaN");
    checkNarrowings(value);

    // Blanks in front change nothing; neither does anything after a byte
    // that cannot continue any number.
    KWZ_FUZZ_CHECK(sameNumber(textToNumber(" \t\n" + std::string(text)), value), "leading blanks changed the number");
    // At most eight cuts keep long inputs cheap: 80 bytes give a step of 11 and cuts at 0, 11 and
    // so on up to 77. The + 1 keeps the loop moving below 8 bytes, and an empty text still gets
    // the cut at 0.
    for (std::size_t cut = 0; cut <= size; cut += (size / 8) + 1) {
        const std::string stopped = std::string(text.substr(0, cut)) + '\x7f' + std::string(text.substr(cut));
        KWZ_FUZZ_CHECK(sameNumber(textToNumber(stopped), textToNumber(text.substr(0, cut))),
                       "bytes after a stop byte at %zu changed the number", cut);
    }

    // Plain digits read exactly.
    if (size >= 1 && size <= 15 && text.find_first_not_of("0123456789") == std::string_view::npos) {
        // Fifteen digits stay below 2^53, so the number has an exact double and == needs no
        // tolerance.
        KWZ_FUZZ_CHECK(value == std::strtod(std::string(text).c_str(), nullptr), "digits read inexactly");
    }

    // The node number is the same reading of the tail, in capitals, narrowed.
    std::string tail = capitals(text);
    // For a text of nothing but spaces the search gives npos, which erase takes as the whole
    // string, leaving an empty tail.
    tail.erase(0, tail.find_first_not_of(' '));
    const double tailValue = textToNumber(tail);
    const double tailNearest = std::nearbyint(tailValue);
    try {
        const std::int16_t node = nodeNumberFromTail(text);
        KWZ_FUZZ_CHECK(static_cast<double>(node) == tailNearest, "node %d from a tail reading %.17g", node, tailValue);
    } catch (const RunError& error) {
        KWZ_FUZZ_CHECK(tailNearest < -32768.0 || tailNearest > 32767.0, "node number %.17g refused", tailValue);
    }

    // Any bit pattern, infinities and NaNs among them.
    if (size >= sizeof(double)) {
        double raw;
        std::memcpy(&raw, data, sizeof raw);
        // Readings of text are checked above not to be NaN, so raw bytes are what brings NaN to
        // the narrowings.
        checkNarrowings(raw);
        float single;
        std::memcpy(&single, data, sizeof single);
        checkNarrowings(static_cast<double>(single));
    }
    return 0;
}
