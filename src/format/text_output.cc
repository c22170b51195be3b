#include "format/text_output.h"

#include <climits>

namespace kwz {

void TextOutput::put(std::string_view bytes) {
    if (bytes.empty()) return;
    store(bytes);
    // Only the bytes after the last line feed count towards the column;
    // it saturates rather than wraps on an absurdly long line.
    const std::size_t lineFeed = bytes.rfind('\n');
    const std::size_t base = lineFeed == std::string_view::npos ? static_cast<std::size_t>(column_) : 1;
    const std::size_t tail = lineFeed == std::string_view::npos ? bytes.size() : bytes.size() - lineFeed - 1;
    const std::size_t column = base + tail;
    column_ = column > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(column);
}

}  // namespace kwz
