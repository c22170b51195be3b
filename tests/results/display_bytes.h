#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builders for the expected bytes of results displays and vote-count files,
// so that expectations read like the door's screen.
namespace kwz::test {

// {x}: byte 3 and the selector character.
inline std::string colour(char x) { return std::string{'\x03', x}; }

inline std::string spaces(std::size_t n) { return std::string(n, ' '); }

inline std::string ruleLine() {
    const auto dashes = [](std::size_t n) { return std::string(n, '-'); };
    return dashes(5) + " " + dashes(7) + " " + dashes(3) + " " + dashes(57);
}

inline std::string crlfLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

// Little-endian 32-bit records.
inline std::string countRecords(const std::vector<std::int32_t>& counts) {
    std::string out;
    for (auto count : counts) {
        const auto bits = static_cast<std::uint32_t>(count);
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xff));
    }
    return out;
}

}  // namespace kwz::test
