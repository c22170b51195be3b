#pragma once

#include <string>

namespace kwz::test {

// One 40-byte field of syspaths.cfg, cut or padded with spaces.
inline std::string pathsField(const std::string& text) {
    std::string field = text.substr(0, 40);
    field.resize(40, ' ');
    return field;
}

// A whole syspaths.cfg naming the data directory (field 3) and the display
// directory (field 5), the other fields blank.
inline std::string pathsFile(const std::string& dataDir, const std::string& menuDir) {
    std::string out;
    for (int field = 1; field <= 9; ++field) out += pathsField(field == 3 ? dataDir : field == 5 ? menuDir : "");
    return out;
}

}  // namespace kwz::test
