#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/channel_file.h"
#include "format/text_output.h"

namespace kwz {

// A text file written through a 512-byte block. The open leaves the old
// contents in place (other nodes keep seeing them) until the first block is
// stored, which first cuts the file to nothing; so after the close the file
// holds exactly what was written since the open.
class TextWriter : public TextOutput {
public:
    static constexpr std::size_t kBlockSize = 512;

    explicit TextWriter(const ChannelFile& file) : file_(file) {}

    // Stores what the block holds, emptying the file first if that is still due.
    void flush();

protected:
    void store(std::string_view bytes) override;

private:
    const ChannelFile& file_;
    std::array<std::uint8_t, kBlockSize> block_{};
    std::size_t fill_ = 0;
    std::uint64_t fileOffset_ = 0;
    bool emptyingPending_ = true;
};

}  // namespace kwz
