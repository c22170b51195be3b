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

// Formed in place: the run forms a name for every file it opens.
bool formDosFullFormPart(std::string_view part, bool allowWildcards, DosPart& formed) {
    char extension[kExtensionLength];
    std::size_t baseLength = 0;
    std::size_t extensionLength = 0;
    bool inExtension = false;
    for (char raw : part) {
        const char c = toUpperAscii(raw);
        if (isForbidden(c) || (isWildcard(c) && !allowWildcards)) return false;
        if (c == '.') {
            if (inExtension) return false;
            inExtension = true;
            continue;
        }
        if (!inExtension && baseLength == kBaseLength) inExtension = true;
        if (!inExtension) {
            formed.bytes[baseLength++] = c;
        } else if (extensionLength < kExtensionLength) {
            extension[extensionLength++] = c;
        } else {
            ++extensionLength;  // cut off, but still checked
        }
    }
    if (baseLength == 0) return false;
    formed.size = baseLength;
    if (extensionLength > 0) {
        formed.bytes[formed.size++] = '.';
        for (std::size_t i = 0; i < std::min(extensionLength, kExtensionLength); ++i) {
            formed.bytes[formed.size++] = extension[i];
        }
    }
    return true;
}

std::optional<std::string> dosFullFormPart(std::string_view part, bool allowWildcards) {
    DosPart formed;
    if (!formDosFullFormPart(part, allowWildcards, formed)) return std::nullopt;
    return std::string(formed.view());
}

// A host entry is its own DOS name when forming one would change nothing
// but the letter case: one to eight characters, then at most a dot and one
// to three more. Checked without forming it, for every entry of a listing.
std::optional<std::string> dosNameOfHostEntry(std::string_view entry) {
    const std::size_t dot = entry.find('.');
    const std::size_t baseLength = dot == std::string_view::npos ? entry.size() : dot;
    const std::size_t extensionLength = dot == std::string_view::npos ? 0 : entry.size() - dot - 1;
    if (baseLength == 0 || baseLength > kBaseLength) return std::nullopt;
    if (dot != std::string_view::npos && (extensionLength == 0 || extensionLength > kExtensionLength)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (isForbidden(c) || isWildcard(c) || (c == '.' && i != dot)) return std::nullopt;
    }
    return toDosUpper(entry);
}

}  // namespace kwz
