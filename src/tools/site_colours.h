#pragma once

#include <string>

#include "terminal/colour_table.h"

namespace kwz {

// A colour of the colour table as a page draws it: a CSS colour (empty for
// the page's own text colour) and whether it is bold.
struct CssColour {
    std::string colour;
    bool bold = false;
};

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
