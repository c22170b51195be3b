#pragma once

#include <string>

#include "terminal/colour_table.h"

namespace kwz {

// A colour of the colour table as a page draws it: a CSS colour on the dark
// page and one of the same hue on the light page (both empty for the page's
// own text colour), and whether it is bold.
struct CssColour {
    std::string colour;
    std::string light;
    bool bold = false;
};

// The grounds the colours are chosen for: every colour of the table keeps at
// least 4.5:1 against its page's ground.
inline constexpr const char* kDarkGround = "#111318";
inline constexpr const char* kLightGround = "#ffffff";

// The PC's sixteen colours on each page, by SGR number minus 30 (0-7) or
// minus 90 plus 8 (8-15).
std::string darkPageColour(int pcColour);
std::string lightPageColour(int pcColour);

// The colours of the five codes a results display uses, taken from the same
// table --show draws with (so --colors changes both): labels {1}, values
// {9}, vote counts {B}, percentages {2}, plain text {0}.
struct SiteColours {
    CssColour label, value, count, percent, text;
};

SiteColours siteColours(const ColourTable& table);

// The CSS colour of one code of the table; a code the table does not know
// keeps the page's own colour, as --show keeps the terminal's.
CssColour cssColourOf(const ColourTable& table, char code);

}  // namespace kwz
