/*
 * Turns raw bytes into text for a log line in two ways that share one treatment of bytes below
 * 0x80 and part ways above it. Board text is read byte by byte, so each high byte becomes a glyph
 * through cp437Glyph. Host text is read as UTF-8: a sequence that passes utf8SequenceLength is
 * copied whole, and a byte that starts none is written as hex.
 */
#include "terminal/escape_text.h"

#include <cstdint>

#include "terminal/cp437.h"

namespace kwz {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHexEscape(std::string& out, std::uint8_t byte) {
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xf];
}

// Returns true (and appends the byte) when it needs no escape in any text.
bool appendPlainAscii(std::string& out, std::uint8_t byte) {
    // True means the byte is dealt with, as itself or as an escape (0x0a gives the four characters
    // \x0a); false leaves out untouched and the choice to the caller.
    if (byte < 0x20 || byte == 0x7f) {
        appendHexEscape(out, byte);
        return true;
    }
    if (byte < 0x80) {
        out += static_cast<char>(byte);
        return true;
    }
    return false;
}

bool isPrintableAscii(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7f; }

bool isContinuation(std::uint8_t byte) { return (byte & 0xc0) == 0x80; }

// Length of the well-formed, printable UTF-8 sequence at `at`, or 0.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xbf;  // range of the second byte
    if (lead == 0xc2) {
        length = 2;
        low = 0xa0;  // C2 80..9F are the C1 controls
    } else if (lead >= 0xc3 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // no overlong forms
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // F0 90 starts U+10000, the first character that needs four bytes; F4 8F holds the last,
        // U+10FFFF.
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // Must come before the reads below: a sequence cut off by the end of the text counts as
    // malformed.
    if (at + length > bytes.size()) return 0;
    const auto second = static_cast<std::uint8_t>(bytes[at + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(static_cast<std::uint8_t>(bytes[at + i]))) return 0;
    }
    return length;
}

}  // namespace

void appendEscapedForLog(std::string& out, std::string_view bytes) {
    out.reserve(out.size() + bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // A run of printable ASCII, as most of a text is, in one append.
        std::size_t end = at;
        while (end < bytes.size() && isPrintableAscii(static_cast<std::uint8_t>(bytes[end]))) ++end;
        out.append(bytes.substr(at, end - at));
        // The run reached the end, so there is no bytes[end] to read.
        if (end == bytes.size()) return;
        const auto byte = static_cast<std::uint8_t>(bytes[end]);
        if (!appendPlainAscii(out, byte)) out += cp437Glyph(byte);
        at = end + 1;
    }
}

std::string escapeForLog(std::string_view bytes) {
    std::string out;
    appendEscapedForLog(out, bytes);
    return out;
}

std::string escapeHostText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<std::uint8_t>(bytes[at]);
        if (appendPlainAscii(out, byte)) {
            ++at;
        } else if (const std::size_t length = utf8SequenceLength(bytes, at)) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            // Only this byte is given up and the next is tested afresh: E2 82 41 becomes
            // \xe2\x82A.
            appendHexEscape(out, byte);
            ++at;
        }
    }
    return out;
}

}  // namespace kwz
