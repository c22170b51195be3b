/*
 * Splits a format template into literal text and fields with a small state machine. The
 * constructor scans once from the start to learn whether there is a field at all; next() then
 * scans on from the stored position, hands out the literal before the field and moves past both.
 * Pieces are views into the caller's text, which must outlive them and the template object.
 */
#include "format/format_template.h"

namespace kwz {

namespace {

struct FieldMatch {
    std::size_t start;
    std::size_t end;  // one past the field's last character
    FormatField field;
};

FormatField textField(std::size_t width) { return {FormatField::Kind::Text, width, 0, 0}; }

FormatField numberField(std::size_t integers, std::size_t decimals) {
    // The point adds to the width only when decimals follow: ###.## gives 3 + 2 + 1 = 6, ### gives
    // 3.
    return {FormatField::Kind::Number, integers + (decimals > 0 ? decimals + 1 : 0), integers, decimals};
}

enum class ScanState { Literal, TextField, IntegerPart, Point, Decimals };

constexpr int kEnd = -1;

// Finds the first field at or after `from`. A backslash or point that turns
// out not to open a field is literal, and scanning goes on right after it.
std::optional<FieldMatch> findField(std::string_view text, std::size_t from) {
    ScanState state = ScanState::Literal;
    std::size_t start = from;
    std::size_t integers = 0;
    std::size_t decimals = 0;
    // Runs one step past the last character, so that kEnd can close a number field that reaches
    // the end of the text.
    for (std::size_t i = from; i <= text.size(); ++i) {
        const int c = i < text.size() ? static_cast<unsigned char>(text[i]) : kEnd;
        switch (state) {
            case ScanState::Literal:
                start = i;
                // A field that opens with its point keeps 0 integer positions: .## has 2 decimals
                // and width 3.
                integers = c == '#' ? 1 : 0;
                if (c == '\\') state = ScanState::TextField;
                if (c == '#') state = ScanState::IntegerPart;
                if (c == '.') state = ScanState::Point;
                break;
            case ScanState::TextField:
                if (c == '\\') return FieldMatch{start, i + 1, textField(i + 1 - start)};
                if (c != ' ') {
                    // The loop's ++i resumes just after the backslash, so in \a## the field is
                    // still found at the first #.
                    i = start;  // the backslash was literal
                    state = ScanState::Literal;
                }
                break;
            case ScanState::IntegerPart:
                if (c == '.') {
                    state = ScanState::Point;
                } else if (c == '#') {
                    ++integers;
                } else {
                    return FieldMatch{start, i, numberField(integers, 0)};
                }
                break;
            case ScanState::Point:
                if (c == '#') {
                    decimals = 1;
                    state = ScanState::Decimals;
                } else if (integers > 0) {
                    // In ##.x, i stands on the x, so i - 1 ends the field before the point and the
                    // next scan starts on that point.
                    return FieldMatch{start, i - 1, numberField(integers, 0)};  // the point is literal
                } else {
                    i = start;
                    state = ScanState::Literal;
                }
                break;
            case ScanState::Decimals:
                if (c != '#') return FieldMatch{start, i, numberField(integers, decimals)};
                ++decimals;
                break;
        }
    }
    return std::nullopt;
}

}  // namespace

FormatTemplate::FormatTemplate(std::string_view text) : text_(text), hasField_(findField(text, 0).has_value()) {}

FormatTemplate::Piece FormatTemplate::next() {
    const std::optional<FieldMatch> match = findField(text_, position_);
    if (!match) {
        const std::string_view rest = text_.substr(position_);
        position_ = text_.size();
        return {rest, std::nullopt};
    }
    const Piece piece{text_.substr(position_, match->start - position_), match->field};
    position_ = match->end;
    return piece;
}

}  // namespace kwz
