/*
 * Takes FormatTemplate through whole templates and compares the pieces it splits them into, each a
 * literal with the field that follows it. Calls to next() walk forward until a piece without a
 * field closes the pass, and restart() goes back to the beginning. The small builders at the top
 * describe the expected fields.
 */
#include "format/format_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kwz {
namespace {

FormatField text(std::size_t width) { return {FormatField::Kind::Text, width, 0, 0}; }
// The width counts the decimal point when there are decimals: three integer positions and one
// decimal give 5, none and two give 3.
FormatField number(std::size_t integers, std::size_t decimals = 0) {
    return {FormatField::Kind::Number, integers + (decimals > 0 ? decimals + 1 : 0), integers, decimals};
}

// Owns its literal as a string and can be compared, so a whole pass can be checked as one vector.
struct Piece {
    std::string literal;
    std::optional<FormatField> field;
    bool operator==(const Piece&) const = default;
};

// Every piece of one pass over the template, the closing literal included.
std::vector<Piece> pieces(std::string_view templateText) {
    FormatTemplate layout(templateText);
    std::vector<Piece> result;
    for (;;) {
        const FormatTemplate::Piece p = layout.next();
        result.push_back({std::string(p.literal), p.field});
        if (!p.field) return result;
    }
}

// GoogleTest finds this by its name and argument type and uses it to show pieces in a failed
// comparison.
void PrintTo(const Piece& p, std::ostream* os) {
    *os << '"' << p.literal << '"';
    if (p.field) {
        *os << (p.field->kind == FormatField::Kind::Text ? " text " : " number ") << p.field->width << ' '
            << p.field->integerPositions << '.' << p.field->decimals;
    }
}

// Two backslashes with nothing but spaces between them make a text field as wide as the whole run.
// A backslash without such a partner is plain text, and so is a point with no '#' right after it.
// Fields are taken from the left and share no characters: a backslash, a space and two backslashes
// give a field of 3 and a literal backslash.
TEST(FormatTemplate, SplitsLiteralsAndFields) {
    const struct {
        std::string templateText;
        std::vector<Piece> pieces;
    } cases[] = {
        {"\\\\", {{"", text(2)}, {"", {}}}},
        {"\\  \\", {{"", text(4)}, {"", {}}}},
        {"#####", {{"", number(5)}, {"", {}}}},
        {"###.#", {{"", number(3, 1)}, {"", {}}}},
        {"a ## b", {{"a ", number(2)}, {" b", {}}}},
        {"##.", {{"", number(2)}, {".", {}}}},
        {".##", {{"", number(0, 2)}, {"", {}}}},
        {". #", {{". ", number(1)}, {"", {}}}},
        {"\\ x \\\\", {{"\\ x ", text(2)}, {"", {}}}},
        {"\\   ", {{"\\   ", {}}}},
        {"\\ #", {{"\\ ", number(1)}, {"", {}}}},
        {"\\ \\\\", {{"", text(3)}, {"\\", {}}}},
        {"\\ \\\\ \\", {{"", text(3)}, {"", text(3)}, {"", {}}}},
        {"#\\\\#", {{"", number(1)}, {"", text(2)}, {"", number(1)}, {"", {}}}},
        {"no field", {{"no field", {}}}},
        {"", {{"", {}}}},
        {"\\\\##### \\\\###.# \\" + std::string(54, ' ') + "\\",
         {{"", text(2)}, {"", number(5)}, {" ", text(2)}, {"", number(3, 1)}, {" ", text(56)}, {"", {}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pieces(c.templateText), c.pieces) << c.templateText;
        // The closing literal is a piece of its own even when empty, so a template has a field
        // just when it yields more than one piece.
        EXPECT_EQ(FormatTemplate(c.templateText).hasField(), c.pieces.size() > 1) << c.templateText;
    }
}

TEST(FormatTemplate, RestartsFromTheFirstCharacter) {
    FormatTemplate layout("x#y");
    EXPECT_EQ(layout.next().literal, "x");
    EXPECT_EQ(layout.next().literal, "y");
    // Past the end next() does not wrap round to the first field; only restart() leads back there.
    EXPECT_FALSE(layout.next().field);
    layout.restart();
    const FormatTemplate::Piece again = layout.next();
    EXPECT_EQ(again.literal, "x");
    EXPECT_EQ(again.field, number(1));
}

}  // namespace
}  // namespace kwz
