#include <variant>

#include "format/error_codes.h"
#include "format/format_template.h"
#include "format/number_field.h"
#include "format/output_buffer.h"
#include "format/run_error.h"
#include "format/write_items.h"

namespace kwz {

namespace {

// The field for the next item: when the template has no field left, the
// rest of it is written and it starts again from its first character.
template <typename WriteLiteral>
FormatField nextField(FormatTemplate& layout, WriteLiteral writeLiteral) {
    FormatTemplate::Piece piece = layout.next();
    writeLiteral(piece.literal);
    if (!piece.field) {
        layout.restart();
        piece = layout.next();
        writeLiteral(piece.literal);
    }
    return *piece.field;
}

bool fits(const FormatField& field, const OutputValue& item) {
    const bool isText = std::holds_alternative<std::string>(item);
    return isText == (field.kind == FormatField::Kind::Text);
}

// Checked before anything is written, so a failing statement leaves no
// half-written line in the file.
void checkKinds(FormatTemplate layout, std::span<const OutputValue> items) {
    for (const OutputValue& item : items) {
        if (!fits(nextField(layout, [](std::string_view) {}), item)) {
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
    FormatTemplate layout(formatTemplate);
    if (!layout.hasField()) throw RunError(code::kIllegalCall, "format output with a template that has no field");
    checkKinds(layout, items);

    OutputBuffer out(target);
    const auto writeLiteral = [&out](std::string_view literal) { out.append(literal); };
    for (const OutputValue& item : items) {
        const FormatField field = nextField(layout, writeLiteral);
        if (field.kind == FormatField::Kind::Text) {
            writeTextField(out, field.width, std::get<std::string>(item));
        } else {
            writeNumberField(out, field.integerPositions, field.decimals, item);
        }
    }
    out.append(layout.next().literal);
    out.append("\r\n");
    out.flush();
}

}  // namespace kwz
