#pragma once

#include <string>
#include <string_view>

namespace kwz {

// Texts of the board's files (question texts, answer texts) made safe for a
// log line: printable ASCII as it is (backslashes too, so DOS paths read as
// they are), controls and DEL as \xNN, bytes from 128 up as their code page
// 437 glyph in UTF-8.
std::string escapeForLog(std::string_view bytes);
// escapeForLog onto the end of a text.
void appendEscapedForLog(std::string& out, std::string_view bytes);

// Texts of the host (paths, error texts) made safe the same way, except that
// well-formed UTF-8 stays as it is; C1 controls and stray bytes become \xNN.
std::string escapeHostText(std::string_view bytes);

}  // namespace kwz
