#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "format/format_template.h"

namespace kwz {

// A format template walked once: its fields in order, each with the literal
// characters before it, and the literal after the last field. A line
// written many times over (an answer line) is then laid out without
// scanning its template again.
class ParsedTemplate {
public:
    explicit ParsedTemplate(std::string_view text);

    struct Piece {
        std::string literal;  // from the end of the field before (or the start)
        FormatField field;
    };

    bool hasField() const { return !pieces_.empty(); }
    const std::vector<Piece>& pieces() const { return pieces_; }
    const std::string& tail() const { return tail_; }  // after the last field (or the whole text)

private:
    std::vector<Piece> pieces_;
    std::string tail_;
};

}  // namespace kwz
