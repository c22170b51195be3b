#pragma once

#include <string>
#include <string_view>

namespace kwz {

// Capitals as DOS makes them: only a to z change; every other byte stays,
// so bytes from 128 up keep their code-page meaning.
constexpr char toUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toUpperAscii(c);
    return out;
}

}  // namespace kwz
