#pragma once

#include <string_view>

#include "format/number_text.h"
#include "format/output_item.h"

namespace kwz {

// Room for one number in console form, so that plain statements never
// allocate for their numbers.
struct ItemTextBuffer {
    char bytes[kSingleTextCapacity + 1];
};

// The characters of one plain-statement item: a text's own bytes, a number
// as its sign position and digits followed by one space. The view points
// into the item or into buffer.
std::string_view itemText(const OutputValue& value, ItemTextBuffer& buffer);

}  // namespace kwz
