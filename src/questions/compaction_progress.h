#pragma once

#include <cstdint>

#include "format/console.h"

namespace kwz {

// Row 1: "Num. Questions: " and the number of the record being looked at.
void showCompactionProgress(Console& console, std::int32_t oldNumber);

// Row 1 as the first pass, counting up, left it at that record: what a later,
// longer number left after it is blanked.
void showFirstPassProgress(Console& console, std::int32_t oldNumber);

}  // namespace kwz
