#include "tools/site_colours.h"

#include <array>
#include <string_view>
#include <vector>

namespace kwz {

namespace {

// The PC's hues lifted for a dark page, every one at least 4.5:1 against its
// ground (#111318), so a label stays readable whichever colour the board gave
// it. Black would vanish on that ground; it is drawn as a middle grey.
constexpr std::array<std::string_view, 8> kBase = {
    "#808080", "#ef5350", "#4caf50", "#d7a72a", "#6c8eff", "#d070d0", "#26b5c5", "#c8c8c8",
};
constexpr std::array<std::string_view, 8> kBright = {
    "#9e9e9e", "#ff8a80", "#7ee787", "#ffe066", "#a0b8ff", "#ff9cf5", "#7fe8f5", "#ffffff",
};
// The same hues darkened for a light page (#ffffff), as readable there.
// White would vanish; it is drawn as a dark grey, bright white as near black.
constexpr std::array<std::string_view, 8> kLightBase = {
    "#5c5c5c", "#c62828", "#2e7d32", "#8a6500", "#2f54d0", "#9c27b0", "#00778a", "#555555",
};
constexpr std::array<std::string_view, 8> kLightBright = {
    "#6b6b6b", "#d32f2f", "#1f7a2a", "#7d5c00", "#3b5bdb", "#a3239b", "#006d7a", "#111318",
};

std::vector<int> sgrNumbers(std::string_view escape) {
    std::vector<int> numbers;
    if (!escape.starts_with("\x1b[") || !escape.ends_with('m')) return numbers;
    escape = escape.substr(2, escape.size() - 3);
    int value = 0;
    for (const char c : escape) {
        if (c == ';') {
            numbers.push_back(value);
            value = 0;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
        }
    }
    numbers.push_back(value);
    return numbers;
}

}  // namespace

std::string darkPageColour(int pcColour) {
    const auto index = static_cast<std::size_t>(pcColour);
    return std::string(index < 8 ? kBase[index] : kBright[index - 8]);
}

std::string lightPageColour(int pcColour) {
    const auto index = static_cast<std::size_t>(pcColour);
    return std::string(index < 8 ? kLightBase[index] : kLightBright[index - 8]);
}

CssColour cssColourOf(const ColourTable& table, char code) {
    const auto escape = table.escapeFor(code);
    CssColour css;
    if (!escape) return css;
    for (const int n : sgrNumbers(*escape)) {
        if (n == 1) css.bold = true;
        const int pcColour = n >= 30 && n <= 37 ? n - 30 : n >= 90 && n <= 97 ? n - 90 + 8 : -1;
        if (pcColour < 0) continue;
        css.colour = darkPageColour(pcColour);
        css.light = lightPageColour(pcColour);
    }
    return css;
}

SiteColours siteColours(const ColourTable& table) {
    return SiteColours{cssColourOf(table, '1'), cssColourOf(table, '9'), cssColourOf(table, 'B'),
                       cssColourOf(table, '2'), cssColourOf(table, '0')};
}

}  // namespace kwz
