#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "files/channel_file.h"
#include "format/text_output.h"

namespace kwz {

// A text file written through a 512-byte block. The open leaves the old
// contents in place (other nodes keep seeing them) until the first block is
// stored. Blocks are written over the old bytes and whatever of the old
// contents lies past the new ones is cut off when the writer is flushed (at
// the close), so after the close the file holds exactly what was written
// since the open. Cutting the file to nothing first would make the file
// system free and allocate its blocks again for every display every night,
// which on a disk mounted with discard costs milliseconds a file.
class TextWriter : public TextOutput {
public:
    static constexpr std::size_t kBlockSize = 512;

    // Notes the file's length as the open found it (a host may answer that
    // from the open itself), so the close needs to ask only when it could not.
    explicit TextWriter(const ChannelFile& file);

    // Stores what the block holds and cuts off any old contents beyond it.
    void flush();

protected:
    void store(std::string_view bytes) override;

private:
    // A block that cannot be stored stays in the writer, as it was.
    void storeBlock();
    void cutToWritten();

    const ChannelFile& file_;
    std::array<std::uint8_t, kBlockSize> block_{};
    std::size_t fill_ = 0;
    std::uint64_t fileOffset_ = 0;
    std::optional<std::uint64_t> length_;  // of the file, while known without asking
};

}  // namespace kwz
