/*
 * Walks a format template once, keeping each field with the literal before it until a piece
 * without a field supplies the tail.
 */
#include "format/parsed_template.h"

namespace kwz {

ParsedTemplate::ParsedTemplate(std::string_view text) {
    FormatTemplate walk(text);
    for (FormatTemplate::Piece piece = walk.next();; piece = walk.next()) {
        if (!piece.field) {
            tail_ = piece.literal;
            break;
        }
        pieces_.push_back({std::string(piece.literal), *piece.field});
    }
}

}  // namespace kwz
