#pragma once

#include <span>
#include <string_view>

#include "format/output_item.h"
#include "format/parsed_template.h"
#include "format/text_output.h"

namespace kwz {

// A plain output statement on a text file: bytes unchanged, numbers in
// console form (sign position, digits, one space), no line width.
void writeItems(TextOutput& target, std::span<const OutputItem> items);

// A formatted output statement on a text file through a format template
// (text fields \  \, number fields ##### and ###.#). Ends with a line end.
// code::kIllegalCall for a template with no field, code::kTypeMismatch for a wrong kind.
void writeFormatted(TextOutput& target, std::string_view formatTemplate, std::span<const OutputValue> items);
// The same with a template parsed beforehand, for a line written many times.
void writeFormatted(TextOutput& target, const ParsedTemplate& layout, std::span<const OutputValue> items);

}  // namespace kwz
