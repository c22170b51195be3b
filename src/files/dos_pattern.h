#pragma once

#include <array>
#include <string_view>

namespace kwz {

// DOS wildcard matching of 8.3 names, both in full form: each of the name
// and the extension is compared as a padded field, '*' fills the rest of
// its field with '?', and '?' matches any character or the padding. So
// "KWZR*.RND" matches KWZR12.RND, "*" only names without an extension,
// and "*.*" every name.
bool matchesDosPattern(std::string_view pattern, std::string_view name);

// A pattern laid out once, for matching every entry of a directory.
class DosPattern {
public:
    explicit DosPattern(std::string_view pattern);

    bool matches(std::string_view name) const;

private:
    static constexpr std::size_t kFieldsLength = 11;
    std::array<char, kFieldsLength> want_;
};

}  // namespace kwz
