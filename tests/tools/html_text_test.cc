/*
 * Checks the two ways of turning text into HTML. htmlText takes raw code page 437 bytes and gives
 * UTF-8, with glyphs for control bytes; htmlEscaped takes text that is already UTF-8 and replaces
 * only the markup characters. Chosen examples come first, then a sweep over all 256 byte values.
 */
#include "tools/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kwz {
namespace {

struct TextCase {
    std::string bytes;
    std::string html;
    const char* why;
};

TEST(HtmlText, NoByteOfTheDoorsTextsCanMakeMarkup) {
    // Octal \234 keeps the 5 after it a separate character, where a hex escape would swallow it.
    // The text with a zero byte needs its length of 10, or it would end after "a".
    const TextCase cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;", "a tag is text"},
        {"Tom & Jerry", "Tom &amp; Jerry", "an ampersand cannot start a reference"},
        {"&lt;", "&amp;lt;", "a reference in the data stays the text it is"},
        {"say \"hi\" it's", "say &quot;hi&quot; it&#39;s", "quotes cannot end an attribute"},
        {"<a href=x onclick='y'>", "&lt;a href=x onclick=&#39;y&#39;&gt;", "no link, no handler"},
        {"\xc9\xcd\xbb \xba\xb0\xb1\xdb", "╔═╗ ║░▒█", "box drawing and blocks as the PC draws them"},
        {"\x82t\x82 \2345", "été £5", "accented letters and currency of code page 437"},
        {std::string("a\0b\003c\x1b[2J\x7f", 10), "a b♥c←[2J⌂", "controls become glyphs, never raw"},
        {"\r\n\t", "♪◙○", "line ends and tabs in a text are glyphs too"},
        {"\xff", "\u00a0", "the last byte is a no-break space"},
        {"", "", "nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(htmlText(c.bytes), c.html) << c.why;
}

TEST(HtmlText, EveryByteGivesWellFormedTextWithoutMarkupCharacters) {
    for (int b = 0; b < 256; ++b) {
        const std::string html = htmlText(std::string(1, static_cast<char>(b)));
        ASSERT_FALSE(html.empty()) << b;
        // Only the references we made may carry & and ;, and nothing carries < > " '.
        EXPECT_EQ(html.find_first_of("<>\"'"), std::string::npos) << b;
        // Only one byte went in, so output that starts with & has to be one whole reference.
        if (html.front() == '&') {
            EXPECT_EQ(html.back(), ';') << b;
        }
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and
        // fail the comparison.
        for (const char c : html)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20) << "control in the output of " << b;
    }
}

TEST(HtmlEscaped, KeepsUtf8AndEscapesTheMarkupCharacters) {
    EXPECT_EQ(htmlEscaped("/srv/www/polls <old> & \"new\" ─ é"),
              "/srv/www/polls &lt;old&gt; &amp; &quot;new&quot; ─ é");
}

}  // namespace
}  // namespace kwz
