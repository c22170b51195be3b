#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kwz {

// Letters a to z as capitals; every other byte (128 and up included) unchanged.
std::string toDosUpper(std::string_view text);

// Backslash and slash both separate the parts of a name.
inline bool isDosSeparator(char c) { return c == '\\' || c == '/'; }

bool hasDosWildcards(std::string_view part);

// One part of a name in its 8.3 full form: capitals, a ninth character
// before any dot starts the extension, the extension cut to three
// ("kwzvansr.1234" -> "KWZVANSR.123", "ABCDEFGHIJ" -> "ABCDEFGH.IJ").
// Empty when the part has none: a second dot, a control or forbidden
// character, nothing before the dot, or a wildcard where none is allowed.
std::optional<std::string> dosFullFormPart(std::string_view part, bool allowWildcards);

// A part's full form held in place: eight, a dot and three at most.
struct DosPart {
    char bytes[12];
    std::size_t size = 0;
    std::string_view view() const { return {bytes, size}; }
};
// dosFullFormPart into `formed`, for a caller that forms many names and
// keeps none: false when the part has no full form.
bool formDosFullFormPart(std::string_view part, bool allowWildcards, DosPart& formed);

// The DOS name of a host entry when the entry is an 8.3 name as it stands
// (any letter case); long or malformed host names have none.
std::optional<std::string> dosNameOfHostEntry(std::string_view entry);

}  // namespace kwz
