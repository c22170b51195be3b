#include <cmath>
#include <cstdio>
#include <limits>

#include "format/number_text.h"
#include "format/run_error.h"

namespace kwz {

namespace {

// Nearest whole number with halves to even, independent of the FPU's
// rounding mode. value - floor(value) is exact for every finite double.
double roundHalfEven(double value) {
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    return whole;
}

template <typename Int>
Int narrowTo(double value, int failCode, const char* typeName) {
    if (std::isfinite(value)) {
        const double whole = roundHalfEven(value);
        if (whole >= static_cast<double>(std::numeric_limits<Int>::min()) &&
            whole <= static_cast<double>(std::numeric_limits<Int>::max())) {
            return static_cast<Int>(whole);
        }
    }
    char operation[96];
    std::snprintf(operation, sizeof operation, "convert %.17g to a %s integer", value, typeName);
    throw RunError(failCode, operation);
}

}  // namespace

std::int16_t narrowToInt16(double value, int failCode) { return narrowTo<std::int16_t>(value, failCode, "16-bit"); }

std::int32_t narrowToInt32(double value, int failCode) { return narrowTo<std::int32_t>(value, failCode, "32-bit"); }

}  // namespace kwz
