#include "format/number_text.h"

#include <cstdint>
#include <cstring>

namespace kwz {

namespace {

constexpr std::uint64_t kEightSpaces = 0x2020202020202020u;

// Eight bytes at once, whatever their alignment.
std::uint64_t eightAt(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

}  // namespace

// Plain loops (the generic searches look each byte up in the set of one),
// eight spaces a step from the end: a question's 159 bytes are mostly the
// spaces that fill them.
std::string_view trimmedText(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && text[first] == ' ') ++first;
    std::size_t end = text.size();
    while (end - first >= 8 && eightAt(text.data() + end - 8) == kEightSpaces) end -= 8;
    while (end > first && text[end - 1] == ' ') --end;
    return text.substr(first, end - first);
}

std::string trimText(std::string_view text) { return std::string(trimmedText(text)); }

}  // namespace kwz
