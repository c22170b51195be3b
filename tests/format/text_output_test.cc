#include "format/text_output.h"

#include <gtest/gtest.h>

#include "string_output.h"

namespace kwz {
namespace {

TEST(TextOutput, ForwardsBytesAndCountsTheColumnFromTheLastLineFeed) {
    test::StringOutput out;
    EXPECT_EQ(out.column(), 1);
    out.put("\0031abc");
    EXPECT_EQ(out.column(), 6);  // display codes take columns like any byte
    out.put("");
    EXPECT_EQ(out.column(), 6);
    out.put("de\r\nfg\r\nh");
    EXPECT_EQ(out.column(), 2);
    out.put("\r");
    EXPECT_EQ(out.column(), 3);  // only a line feed starts a new line
    out.put("\n");
    EXPECT_EQ(out.column(), 1);
    EXPECT_EQ(out.bytes, "\0031abcde\r\nfg\r\nh\r\n");
}

}  // namespace
}  // namespace kwz
