#pragma once

#include <cstddef>

#include "format/output_buffer.h"
#include "format/output_item.h"

namespace kwz {

// Writes a number (16-bit, 32-bit or single) right-aligned into a number
// field of a format template: decimals rounded half away from zero from the
// value's exact digits, a "%" in front when the field is too narrow.
void writeNumberField(OutputBuffer& out, std::size_t integerPositions, std::size_t decimals, const OutputValue& value);

}  // namespace kwz
