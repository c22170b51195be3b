/*
 * Makes text fit to stand in a page: both functions share one escaper, and the door's bytes first
 * become UTF-8 glyphs.
 */
#include "tools/html_text.h"

#include <cstdint>

#include "terminal/cp437.h"

namespace kwz {

namespace {

void appendEscaped(std::string& out, std::string_view text) {
    // Going byte by byte is enough for UTF-8: the bytes of a multi-byte character are all 128 or
    // above, so none matches a case.
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

}  // namespace

std::string htmlText(std::string_view doorBytes) {
    std::string out;
    out.reserve(doorBytes.size() + doorBytes.size() / 2);
    for (const char c : doorBytes) appendEscaped(out, cp437Glyph(static_cast<std::uint8_t>(c)));
    return out;
}

std::string htmlEscaped(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    appendEscaped(out, utf8);
    return out;
}

}  // namespace kwz
