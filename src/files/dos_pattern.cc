/*
 * Matches 8.3 names against DOS wildcards by laying pattern and name out as the same eleven bytes
 * and comparing them by position, the pattern once and each name afresh.
 */
#include "files/dos_pattern.h"

namespace kwz {

namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kFieldsLength = 11;
using Fields = std::array<char, kFieldsLength>;

void fillField(std::string_view text, char* field, std::size_t width) {
    std::size_t i = 0;
    for (char c : text) {
        if (i == width) break;
        // A star ends its field, so what follows it there is ignored: "A*B" gives 'A' and seven
        // '?' in the base.
        if (c == '*') {
            while (i < width) field[i++] = '?';
            break;
        }
        field[i++] = c;
    }
    while (i < width) field[i++] = ' ';
}

// The name as the directory entry holds it: eight and three, space-padded.
Fields toFields(std::string_view name) {
    Fields fields{};
    auto dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    fillField(base, fields.data(), kBaseLength);
    fillField(extension, fields.data() + kBaseLength, kFieldsLength - kBaseLength);
    return fields;
}

}  // namespace

DosPattern::DosPattern(std::string_view pattern) : want_(toFields(pattern)) {}

bool DosPattern::matches(std::string_view name) const {
    const Fields have = toFields(name);
    for (std::size_t i = 0; i < kFieldsLength; ++i) {
        // Padding in the pattern must meet padding in the name: "*" leaves bytes 8 to 10 as
        // spaces, so "A.RND" fails at byte 8 on 'R'.
        if (want_[i] != '?' && want_[i] != have[i]) return false;
    }
    return true;
}

bool matchesDosPattern(std::string_view pattern, std::string_view name) { return DosPattern(pattern).matches(name); }

}  // namespace kwz
