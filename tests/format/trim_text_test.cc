/*
 * Checks that trimText strips spaces, and no other character, from both ends: a tab or NUL at an
 * end stays and shields the spaces behind it.
 */
#include "format/number_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kwz {
namespace {

TEST(TrimText, RemovesOnlySpacesAtBothEnds) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"  7 ", "7"},      {"    ", ""},         {"", ""}, {"\t7 ", "\t7"}, {"\0 7 \0"s, "\0 7 \0"s},
        {" a  b ", "a  b"}, {"031596", "031596"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimText(c.text), c.trimmed) << '"' << c.text << '"';
}

}  // namespace
}  // namespace kwz
