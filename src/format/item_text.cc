/*
 * Picks the text of one output value by its variant type: a string is viewed in place, while a
 * number is written into the caller's buffer, so its view holds only until that buffer is reused.
 */
#include "format/item_text.h"

#include <variant>

namespace kwz {

namespace {

std::string_view withTrailingSpace(ItemTextBuffer& buffer, std::size_t length) {
    // The buffer has one byte beyond kSingleTextCapacity, which leaves room for this space.
    buffer.bytes[length] = ' ';
    return std::string_view(buffer.bytes, length + 1);
}

}  // namespace

std::string_view itemText(const OutputValue& value, ItemTextBuffer& buffer) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<float>(&value)) {
        return withTrailingSpace(buffer, writeSingleText(*number, buffer.bytes));
    }
    const std::int32_t whole =
        std::holds_alternative<std::int16_t>(value) ? std::get<std::int16_t>(value) : std::get<std::int32_t>(value);
    return withTrailingSpace(buffer, writeNumberText(whole, buffer.bytes));
}

}  // namespace kwz
