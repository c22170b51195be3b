#include "results/percentages.h"

namespace kwz {

float percentOf(std::int64_t count, std::int64_t divisor) {
    if (divisor <= 0) return 0.0f;
    // Counts never exceed the records of a file, so count × 100 stays far below 2^63.
    const double product = static_cast<double>(count * 100);
    return static_cast<float>(product / static_cast<double>(divisor));
}

}  // namespace kwz
