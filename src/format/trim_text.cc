#include "format/number_text.h"

namespace kwz {

// Plain loops: the generic searches look each byte up in the set of one.
std::string_view trimmedText(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && text[first] == ' ') ++first;
    std::size_t end = text.size();
    while (end > first && text[end - 1] == ' ') --end;
    return text.substr(first, end - first);
}

std::string trimText(std::string_view text) { return std::string(trimmedText(text)); }

}  // namespace kwz
