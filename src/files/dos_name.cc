#include "files/dos_name.h"
#include "format/upper_case.h"

#include <algorithm>
#include <array>

namespace kwz {

namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::string_view kForbidden = "\"+,:;<=>[]|";

// A table: every byte of every name the run forms or lists is asked.
constexpr std::array<bool, 256> kForbiddenBytes = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < 32; ++c) table[c] = true;
    for (char c : kForbidden) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool isForbidden(char c) { return kForbiddenBytes[static_cast<unsigned char>(c)]; }

bool isWildcard(char c) { return c == '*' || c == '?'; }

}  // namespace

std::string toDosUpper(std::string_view text) { return toUpperAscii(text); }

bool hasDosWildcards(std::string_view part) { return std::any_of(part.begin(), part.end(), isWildcard); }

// Formed in place: the run forms a name for every file it opens and every
// entry it lists, so this takes no string of its own until the end.
std::optional<std::string> dosFullFormPart(std::string_view part, bool allowWildcards) {
    char formed[kBaseLength + 1 + kExtensionLength];
    std::size_t baseLength = 0;
    std::size_t extensionLength = 0;
    bool inExtension = false;
    for (char raw : part) {
        const char c = toUpperAscii(raw);
        if (isForbidden(c) || (isWildcard(c) && !allowWildcards)) return std::nullopt;
        if (c == '.') {
            if (inExtension) return std::nullopt;
            inExtension = true;
            continue;
        }
        if (!inExtension && baseLength == kBaseLength) inExtension = true;
        if (!inExtension) {
            formed[baseLength++] = c;
        } else if (extensionLength < kExtensionLength) {
            formed[kBaseLength + 1 + extensionLength++] = c;
        } else {
            ++extensionLength;  // cut off, but still checked
        }
    }
    if (baseLength == 0) return std::nullopt;
    std::string name(formed, baseLength);
    if (extensionLength > 0) {
        name += '.';
        name.append(formed + kBaseLength + 1, std::min(extensionLength, kExtensionLength));
    }
    return name;
}

std::optional<std::string> dosNameOfHostEntry(std::string_view entry) {
    auto name = dosFullFormPart(entry, false);
    if (!name || name->size() != entry.size()) return std::nullopt;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if ((*name)[i] != toUpperAscii(entry[i])) return std::nullopt;
    }
    return name;
}

}  // namespace kwz
