#include "format/number_text.h"

namespace kwz {

std::string_view trimmedText(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string trimText(std::string_view text) { return std::string(trimmedText(text)); }

}  // namespace kwz
