#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kwz {

// One field of a format template: a text field of `width` characters, or
// a number field with integer positions and decimals (none without a point).
struct FormatField {
    enum class Kind { Text, Number };
    Kind kind = Kind::Text;
    std::size_t width = 0;
    std::size_t integerPositions = 0;
    std::size_t decimals = 0;

    bool operator==(const FormatField&) const = default;
};

// Walks a format template from its first character: the literal characters
// up to each field, then the field. Text fields are "\", spaces, "\";
// number fields are "#"s with an optional point followed by more "#"s.
// Anything else, a lone backslash among it, is literal.
class FormatTemplate {
public:
    explicit FormatTemplate(std::string_view text);

    bool hasField() const { return hasField_; }

    struct Piece {
        std::string_view literal;          // from the current place up to the field
        std::optional<FormatField> field;  // empty when the template ended first
    };

    // The next piece; moves past it. At the end it returns an empty piece.
    Piece next();
    void restart() { position_ = 0; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
    bool hasField_;
};

}  // namespace kwz
