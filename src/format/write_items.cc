#include "format/write_items.h"

#include "format/item_text.h"
#include "format/output_buffer.h"

namespace kwz {

namespace {

constexpr int kZoneWidth = 14;

}  // namespace

void writeItems(TextOutput& target, std::span<const OutputItem> items) {
    OutputBuffer out(target);
    ItemTextBuffer numberText;
    for (const OutputItem& item : items) {
        out.append(itemText(item.value, numberText));
        if (item.mark == Mark::NextZone) {
            // A file has no width, so every zone is reached with spaces.
            out.appendRepeated(' ', static_cast<std::size_t>(kZoneWidth - (out.column() - 1) % kZoneWidth));
        } else if (item.mark == Mark::LineEnd) {
            out.append("\r\n");
        }
    }
    out.flush();
}

}  // namespace kwz
