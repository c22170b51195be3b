#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kwz {

// The glyph the PC's text screen shows for a byte (code page 437), as UTF-8.
// Printable ASCII stands for itself; every other byte, controls included,
// maps to a printable character, so no data byte can drive a terminal.
std::string_view cp437Glyph(std::uint8_t byte);

// Appends the glyphs of every byte of `bytes` to `out`.
void appendCp437(std::string& out, std::string_view bytes);

}  // namespace kwz
