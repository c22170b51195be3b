/*
 * Gathers text in held_ and writes it at fileOffset_ in blocks of kBlockSize, at once when a block
 * fills or, once deferBlocks was called, when storeFilled, storeHeld or flush asks. Bytes leave
 * the front of held_ as they are stored and fileOffset_ moves on with them, so held_ starts at
 * that offset between calls. The last, unfilled part stays held until flush, which then cuts off
 * old contents. Flush must therefore come last, or the tail of the text and the cut are missing.
 */
#include "files/text_writer.h"

#include <algorithm>
#include <string>

#include "format/error_codes.h"

namespace kwz {

namespace {

// Held bytes made room for at once: a display of some fifty answers.
constexpr std::size_t kHeldRoom = 4096;

}  // namespace

TextWriter::TextWriter(const ChannelFile& file) : file_(file) {
    if (auto length = file_.fs.length(file_.handle); length.ok()) length_ = length.value;
}

void TextWriter::deferBlocks() {
    deferring_ = true;
    held_.reserve(kHeldRoom);
}

void TextWriter::store(std::string_view bytes) {
    // New bytes make a new last part: what was stored or met of the old one no longer stands.
    lastPartStored_ = false;
    lastPartFailure_.reset();
    while (!bytes.empty()) {
        // Takes no more than completes the current block: with 500 bytes held and 30 arriving, 12
        // fill it and 18 start the next.
        const std::size_t take = std::min(kBlockSize - held_.size() % kBlockSize, bytes.size());
        held_.insert(held_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes.remove_prefix(take);
        if (held_.size() % kBlockSize == 0) {
            ++filledBlocks_;
            if (!deferring_) storeBlockAlone(kBlockSize);
        }
    }
}

void TextWriter::flush() {
    // Thrown once and forgotten, with the bytes still held, so another flush tries the write
    // again.
    if (lastPartFailure_) {
        const RunError failure = *lastPartFailure_;
        lastPartFailure_.reset();
        throw failure;
    }
    if (!lastPartStored_) storeRun(held_.size(), false);
    // Adds something only when storeHeld already stored the last part; otherwise storeRun has
    // emptied held_ and moved the offset.
    fileOffset_ += held_.size();
    held_.clear();
    lastPartStored_ = false;
    cutToWritten();
}

void TextWriter::storeFilled() { storeRun(held_.size() / kBlockSize * kBlockSize, false); }

void TextWriter::storeHeld() {
    if (!lastPartStored_ && !lastPartFailure_) storeRun(held_.size(), true);
}

void TextWriter::storeRun(std::size_t bytes, bool lastPartLater) {
    if (bytes == 0) return;
    const std::size_t firstBlock = std::min(bytes, kBlockSize);
    const auto result = file_.fs.writeAt(file_.handle, fileOffset_, std::span<const std::uint8_t>(held_.data(), bytes));
    const std::size_t done = result.ok() ? std::min(result.value, bytes) : 0;
    if (done == bytes) {
        // Of 1300 bytes, 1024 are dropped and 276 stay held, because later text may still extend
        // that block, which is then written again from its start.
        const std::size_t lastPart = lastPartLater ? bytes % kBlockSize : 0;
        dropStored(bytes - lastPart);
        lastPartStored_ = lastPart > 0;
        return;
    }
    if (done < firstBlock) {
        // What the request met at its start is what the first block's own store meets.
        const HostResult<std::size_t> own{done, result.error};
        if (lastPartLater && firstBlock < kBlockSize) {
            lastPartFailure_ = blockFailure(own, firstBlock);
            return;
        }
        failBlock(own, firstBlock);
    }
    // Reached only with the first block stored whole. If 1300 of 2048 bytes were taken, 1024 are
    // dropped and writing resumes with the third block.
    const std::size_t whole = done / kBlockSize * kBlockSize;
    dropStored(whole);
    for (std::size_t left = bytes - whole; left > 0;) {
        const std::size_t block = std::min(left, kBlockSize);
        if (block < kBlockSize && lastPartLater) return;  // the last part's own store comes at the flush
        storeBlockAlone(block);
        left -= block;
    }
}

void TextWriter::storeBlockAlone(std::size_t bytes) {
    const auto stored = file_.fs.writeAt(file_.handle, fileOffset_, std::span<const std::uint8_t>(held_.data(), bytes));
    if (!stored.ok() || stored.value < bytes) failBlock(stored, bytes);
    dropStored(bytes);
}

void TextWriter::failBlock(HostResult<std::size_t> result, std::size_t bytes) {
    // The bytes after a block that could not be stored never reach the writer.
    held_.resize(bytes);
    throw blockFailure(result, bytes);
}

RunError TextWriter::blockFailure(HostResult<std::size_t> result, std::size_t bytes) const {
    if (!result.ok()) return file_.hostError(result.error, HostStep::Transfer, "write");
    return file_.error(code::kDiskFull, "write",
                       "disk full: " + std::to_string(result.value) + " of " + std::to_string(bytes) + " bytes stored");
}

void TextWriter::dropStored(std::size_t bytes) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(bytes));
    fileOffset_ += bytes;
    // A part shorter than a block adds nothing to the count.
    storedBlocks_ += bytes / kBlockSize;
}

void TextWriter::cutToWritten() {
    if (!length_) {
        auto length = file_.fs.length(file_.handle);
        if (!length.ok()) file_.failHost(length.error, HostStep::Transfer, "write");
        length_ = length.value;
    }
    // A file no longer than the new text needs no cut.
    if (*length_ <= fileOffset_) return;
    if (int error = file_.fs.truncate(file_.handle, fileOffset_)) file_.failHost(error, HostStep::Transfer, "write");
    length_ = fileOffset_;
}

}  // namespace kwz
