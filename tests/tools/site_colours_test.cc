/*
 * Measures the contrast of all sixteen colours against the ground of the dark and the light page,
 * then checks that a colour code picks the same colour number from both palettes.
 */
#include "tools/site_colours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kwz {
namespace {

// WCAG's relative luminance and contrast ratio of two "#rrggbb" colours.
double luminance(const std::string& colour) {
    double sum = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int c = 0; c < 3; ++c) {
        // Takes two hex digits per channel: for c = 1 in \"#ff8000\" that is \"80\", 128 / 255 =
        // 0.502, which is above the linear part and goes through the power curve.
        const double value = std::stoi(colour.substr(1 + 2 * c, 2), nullptr, 16) / 255.0;
        sum += weights[c] * (value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4));
    }
    return sum;
}

double contrast(const std::string& a, const std::string& b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black on
    // white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(SiteColours, EveryColourReadsOnTheDarkPageAndOnTheLightOne) {
    for (int pc = 0; pc < 16; ++pc) {
        SCOPED_TRACE("PC colour " + std::to_string(pc));
        // 4.5 is the ratio WCAG asks of normal-sized text at level AA.
        EXPECT_GE(contrast(darkPageColour(pc), kDarkGround), 4.5) << darkPageColour(pc);
        EXPECT_GE(contrast(lightPageColour(pc), kLightGround), 4.5) << lightPageColour(pc);
    }
}

TEST(SiteColours, ACodeGetsTheSameHueOnBothPages) {
    ColourTable table = ColourTable::defaults();
    ASSERT_EQ(table.apply("1=bold-red,9=bright-cyan,5=black"), std::nullopt);
    const CssColour red = cssColourOf(table, '1');
    // Numbers run black 0, red 1 and so on, with 8 added for the bright ones: bright-cyan is 6 + 8
    // = 14. Bold is kept apart and does not change the number.
    EXPECT_EQ(red.colour, darkPageColour(1));
    EXPECT_EQ(red.light, lightPageColour(1));
    EXPECT_TRUE(red.bold);
    EXPECT_EQ(cssColourOf(table, '9').light, lightPageColour(14));
    EXPECT_EQ(cssColourOf(table, '5').light, lightPageColour(0));
    const CssColour own = cssColourOf(table, '0');
    EXPECT_TRUE(own.colour.empty() && own.light.empty()) << "the page's own text colour on either";
}

}  // namespace
}  // namespace kwz
