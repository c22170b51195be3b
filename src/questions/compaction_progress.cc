/*
 * Rewrites row 1 of the console with a fixed label and a record number, either over what stands
 * there or after blanking the row.
 */
#include "questions/compaction_progress.h"

#include <array>
#include <string>

namespace kwz {

void showCompactionProgress(Console& console, std::int32_t oldNumber) {
    console.setCursor(1, 1);
    const std::array<OutputItem, 2> items = {OutputItem{std::string("Num. Questions: "), Mark::None},
                                             OutputItem{oldNumber, Mark::LineEnd}};
    console.writeItems(items);
}

void showFirstPassProgress(Console& console, std::int32_t oldNumber) {
    console.setCursor(1, 1);
    // One column short of the full width, so the blanks end before the row does.
    const OutputItem blank{std::string(Console::kColumns - 1, ' '), Mark::None};
    console.writeItems({&blank, 1});
    showCompactionProgress(console, oldNumber);
}

}  // namespace kwz
