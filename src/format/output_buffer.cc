/*
 * Collects bytes in a fixed block that goes to the target when more room is needed or on flush;
 * the caller must flush last, since destruction stores nothing.
 */
#include "format/output_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kwz {

void OutputBuffer::appendBeyond(std::string_view bytes) {
    flush();
    // The block is empty now, so anything shorter than 512 bytes fits.
    if (bytes.size() >= kCapacity) {
        target_.put(bytes);
        return;
    }
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

void OutputBuffer::appendRepeatedBeyond(char byte, std::size_t count) {
    while (count > 0) {
        if (size_ == kCapacity) flush();
        const std::size_t chunk = std::min(count, kCapacity - size_);
        std::memset(data_ + size_, byte, chunk);
        size_ += chunk;
        count -= chunk;
    }
}

int OutputBuffer::column() const {
    const std::string_view pending(data_, size_);
    const std::size_t lineFeed = pending.rfind('\n');
    // A held line feed makes the target's column irrelevant: "ab\ncd" gives 5 - 2 = 3.
    const std::size_t column =
        lineFeed == std::string_view::npos ? static_cast<std::size_t>(target_.column()) + size_ : size_ - lineFeed;
    return column > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(column);
}

void OutputBuffer::flush() {
    if (size_ == 0) return;
    const std::string_view pending(data_, size_);
    // Reset before put, so bytes whose store throws are not sent again by a later flush.
    size_ = 0;
    target_.put(pending);
}

}  // namespace kwz
