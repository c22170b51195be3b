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

// Spaces are taken from the end eight at a time where they can be: every
// number of them after texts of every short length.
TEST(TrimText, RunsOfSpacesOfEveryLengthAreTrimmed) {
    for (std::size_t text = 0; text <= 10; ++text) {
        for (std::size_t trailing = 0; trailing <= 40; ++trailing) {
            const std::string kept = text == 0 ? std::string() : "x" + std::string(text - 1, 'y');
            EXPECT_EQ(trimText("  " + kept + std::string(trailing, ' ')), kept) << text << " + " << trailing;
            EXPECT_EQ(trimText(kept + "7 7" + std::string(trailing, ' ')), kept + "7 7") << text << " + " << trailing;
        }
    }
}

}  // namespace
}  // namespace kwz
