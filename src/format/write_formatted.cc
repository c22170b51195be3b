#include <variant>

#include "format/error_codes.h"
#include "format/number_field.h"
#include "format/output_buffer.h"
#include "format/parsed_template.h"
#include "format/run_error.h"
#include "format/write_items.h"

namespace kwz {

namespace {

// Walks the fields of a parsed template for the items in turn: when the
// template has no field left, the rest of it is written and it starts again
// from its first character.
class FieldCursor {
public:
    explicit FieldCursor(const ParsedTemplate& layout) : layout_(layout) {}

    template <typename WriteLiteral>
    const FormatField& nextField(WriteLiteral writeLiteral) {
        if (next_ == layout_.pieces().size()) {
            writeLiteral(layout_.tail());
            next_ = 0;
        }
        const ParsedTemplate::Piece& piece = layout_.pieces()[next_++];
        writeLiteral(piece.literal);
        return piece.field;
    }

    // The literal characters from the last field used up to the next field or the end.
    std::string_view restLiteral() const {
        return next_ < layout_.pieces().size() ? std::string_view(layout_.pieces()[next_].literal)
                                               : std::string_view(layout_.tail());
    }

private:
    const ParsedTemplate& layout_;
    std::size_t next_ = 0;
};

bool fits(const FormatField& field, const OutputValue& item) {
    const bool isText = std::holds_alternative<std::string>(item);
    return isText == (field.kind == FormatField::Kind::Text);
}

// Checked before anything is written, so a failing statement leaves no
// half-written line in the file.
void checkKinds(const ParsedTemplate& layout, std::span<const OutputValue> items) {
    FieldCursor fields(layout);
    for (const OutputValue& item : items) {
        if (!fits(fields.nextField([](std::string_view) {}), item)) {
            throw RunError(code::kTypeMismatch,
                           "format output: a text for a number field or a number for a text field");
        }
    }
}

void writeTextField(OutputBuffer& out, std::size_t width, const std::string& text) {
    const std::string_view shown = std::string_view(text).substr(0, width);
    out.append(shown);
    out.appendRepeated(' ', width - shown.size());
}

}  // namespace

void writeFormatted(TextOutput& target, std::string_view formatTemplate, std::span<const OutputValue> items) {
    writeFormatted(target, ParsedTemplate(formatTemplate), items);
}

void writeFormatted(TextOutput& target, const ParsedTemplate& layout, std::span<const OutputValue> items) {
    if (!layout.hasField()) throw RunError(code::kIllegalCall, "format output with a template that has no field");
    checkKinds(layout, items);

    OutputBuffer out(target);
    const auto writeLiteral = [&out](std::string_view literal) { out.append(literal); };
    FieldCursor fields(layout);
    for (const OutputValue& item : items) {
        const FormatField& field = fields.nextField(writeLiteral);
        if (field.kind == FormatField::Kind::Text) {
            writeTextField(out, field.width, std::get<std::string>(item));
        } else {
            writeNumberField(out, field.integerPositions, field.decimals, item);
        }
    }
    out.append(fields.restLiteral());
    out.append("\r\n");
    out.flush();
}

}  // namespace kwz
