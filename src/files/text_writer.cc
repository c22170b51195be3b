/*
 * Gathers text in a block that goes to the file whenever it fills; a flush stores the partly
 * filled rest and then cuts the file at the offset reached.
 */
#include "files/text_writer.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "format/error_codes.h"

namespace kwz {

TextWriter::TextWriter(const ChannelFile& file) : file_(file) {
    if (auto length = file_.fs.length(file_.handle); length.ok()) length_ = length.value;
}

void TextWriter::store(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t room = std::min(bytes.size(), kBlockSize - fill_);
        std::memcpy(block_.data() + fill_, bytes.data(), room);
        fill_ += room;
        bytes.remove_prefix(room);
        // Storing as soon as the block is full leaves room for the next pass, so each turn of the
        // loop takes at least one byte.
        if (fill_ == kBlockSize) storeBlock();
    }
}

void TextWriter::flush() {
    storeBlock();
    cutToWritten();
}

void TextWriter::storeBlock() {
    if (fill_ == 0) return;
    const auto stored =
        file_.fs.writeAt(file_.handle, fileOffset_, std::span<const std::uint8_t>(block_.data(), fill_));
    if (!stored.ok()) file_.failHost(stored.error, HostStep::Transfer, "write");
    if (stored.value < fill_) {
        file_.fail(code::kDiskFull, "write",
                   "disk full: " + std::to_string(stored.value) + " of " + std::to_string(fill_) + " bytes stored");
    }
    fileOffset_ += fill_;
    fill_ = 0;
}

void TextWriter::cutToWritten() {
    if (!length_) {
        auto length = file_.fs.length(file_.handle);
        if (!length.ok()) file_.failHost(length.error, HostStep::Transfer, "write");
        length_ = length.value;
    }
    // A length from before the writes will do: 1300 old bytes and 600 new ones (512, then 88) cut
    // at 600, while 400 old bytes leave nothing to cut.
    if (*length_ <= fileOffset_) return;
    if (int error = file_.fs.truncate(file_.handle, fileOffset_)) file_.failHost(error, HostStep::Transfer, "write");
    length_ = fileOffset_;
}

}  // namespace kwz
