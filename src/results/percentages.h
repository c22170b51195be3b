#pragma once

#include <cstdint>

namespace kwz {

// count × 100 / divisor as the results display shows it: the product taken
// in 64 bits (no overflow on a huge board), divided in double precision and
// rounded once to a single. A divisor of 0 or less gives 0.0.
float percentOf(std::int64_t count, std::int64_t divisor);

}  // namespace kwz
