#include "terminal/cp437.h"

#include <array>

namespace kwz {

namespace {

// Bytes 0-31 and 127-255 as the PC's character ROM draws them. Byte 0 shows
// as a blank cell, so it maps to a space.
// clang-format off
constexpr std::array<std::string_view, 32> kLow = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
// clang-format on

// clang-format off
constexpr std::array<std::string_view, 129> kHigh = {
    "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};
// clang-format on

// One entry per byte, so a lookup is a single index.
constexpr std::array<std::string_view, 256> makeTable() {
    std::array<std::string_view, 256> table{};
    constexpr std::string_view ascii =
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    for (std::size_t i = 0; i < kLow.size(); ++i) table[i] = kLow[i];
    for (std::size_t i = 0; i < ascii.size(); ++i) table[0x20 + i] = ascii.substr(i, 1);
    for (std::size_t i = 0; i < kHigh.size(); ++i) table[0x7f + i] = kHigh[i];
    return table;
}

constexpr std::array<std::string_view, 256> kTable = makeTable();

}  // namespace

std::string_view cp437Glyph(std::uint8_t byte) { return kTable[byte]; }

void appendCp437(std::string& out, std::string_view bytes) {
    for (char c : bytes) out += kTable[static_cast<std::uint8_t>(c)];
}

}  // namespace kwz
