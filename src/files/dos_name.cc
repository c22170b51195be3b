/*
 * Forms the 8.3 spelling of one path part in a single pass over its capitals, or refuses it; the
 * host entry check runs the same pass and accepts only entries it leaves unchanged apart from
 * case.
 */
#include "files/dos_name.h"
#include "format/upper_case.h"

#include <algorithm>

namespace kwz {

namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::string_view kForbidden = "\"+,:;<=>[]|";

// The cast keeps bytes from 128 up, negative where char is signed, from counting as control
// characters.
bool isForbidden(char c) { return static_cast<unsigned char>(c) < 32 || kForbidden.find(c) != std::string_view::npos; }

bool isWildcard(char c) { return c == '*' || c == '?'; }

}  // namespace

std::string toDosUpper(std::string_view text) { return toUpperAscii(text); }

bool hasDosWildcards(std::string_view part) { return std::any_of(part.begin(), part.end(), isWildcard); }

std::optional<std::string> dosFullFormPart(std::string_view part, bool allowWildcards) {
    std::string base;
    std::string extension;
    bool inExtension = false;
    for (char c : toDosUpper(part)) {
        if (isForbidden(c) || (isWildcard(c) && !allowWildcards)) return std::nullopt;
        if (c == '.') {
            if (inExtension) return std::nullopt;
            inExtension = true;
            continue;
        }
        // The ninth character opens the extension itself, so a later dot counts as a second one:
        // ABCDEFGHI.TXT is refused.
        if (!inExtension && base.size() == kBaseLength) inExtension = true;
        (inExtension ? extension : base) += c;
    }
    if (base.empty()) return std::nullopt;
    if (extension.size() > kExtensionLength) extension.resize(kExtensionLength);
    return extension.empty() ? base : base + "." + extension;
}

std::optional<std::string> dosNameOfHostEntry(std::string_view entry) {
    auto name = dosFullFormPart(entry, false);
    // An extension cut to three or a dropped trailing dot makes the two differ.
    if (!name || *name != toDosUpper(entry)) return std::nullopt;
    return name;
}

}  // namespace kwz
