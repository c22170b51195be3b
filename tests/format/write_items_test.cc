/*
 * Checks what writeItems sends to an output: texts unchanged, numbers with a space or minus in
 * front and a space behind, and after each item what its Mark asks for.
 */
#include "format/write_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "string_output.h"

namespace kwz {
namespace {

// The earlier text only moves the output's column; it is cut off again so that the items' bytes
// are compared alone.
std::string written(const std::vector<OutputItem>& items, const std::string& before = "") {
    test::StringOutput out;
    out.put(before);
    writeItems(out, items);
    return out.bytes.substr(before.size());
}

TEST(WriteItemsOnFile, TextsUnchangedNumbersInConsoleForm) {
    const std::string colour = "\0031";
    EXPECT_EQ(written({{colour}, {"Question:"}, {"\0030", Mark::LineEnd}}), "\0031Question:\0030\r\n");
    EXPECT_EQ(written({{std::int16_t{5}}, {std::int32_t{-5}}, {std::int32_t{17}, Mark::LineEnd}}), " 5 -5  17 \r\n");
    EXPECT_EQ(written({{"a\rb\nc"}, {std::string(200, 'x'), Mark::LineEnd}}),
              "a\rb\nc" + std::string(200, 'x') + "\r\n");
    EXPECT_EQ(written({{std::string(1, '\0') + "\x1a\xff", Mark::LineEnd}}), std::string(1, '\0') + "\x1a\xff\r\n");
    EXPECT_EQ(written({{"", Mark::LineEnd}}), "\r\n");
}

// Zones are 14 columns wide and start at 1, 15, 29 and so on. A text of 14 characters ends with
// the column already at 15, yet a whole zone of 14 spaces follows.
TEST(WriteItemsOnFile, NextZoneFillsWithSpacesFromTheFilesColumn) {
    const struct {
        std::string before;  // earlier output on the same line
        std::string item;
        std::string bytes;
    } cases[] = {
        {"", "ab", "ab" + std::string(12, ' ') + "|"},
        {"", std::string(14, 'x'), std::string(14, 'x') + std::string(14, ' ') + "|"},
        {"line\r\n", "abc", "abc" + std::string(11, ' ') + "|"},
        {std::string(60, '-'), "ab", "ab" + std::string(8, ' ') + "|"},  // no width: column 71
        {std::string(80, '-'), "", std::string(4, ' ') + "|"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written({{c.item, Mark::NextZone}, {"|"}}, c.before), c.bytes) << c.before.size();
    }
}

}  // namespace
}  // namespace kwz
