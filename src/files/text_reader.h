#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "files/channel_file.h"

namespace kwz {

// A text file read forward in 512-byte blocks. Byte 26 or the end of the
// file ends the data, and a reader that has reached its end stays there
// even if the file grows afterwards. A block asks for no more than the
// length the open found is still to come, so a short file is read whole by
// one request instead of a second one that meets its end.
class TextReader {
public:
    static constexpr std::size_t kBlockSize = 512;
    static constexpr std::size_t kMaxText = 32767;  // longest text the run can hold

    // Notes the file's length as the open found it (a host may answer that
    // from the open itself).
    explicit TextReader(const ChannelFile& file);

    // The next line without its line end; RunError 62 at the end of the data.
    std::string readLine();
    // The text of the next number (spaces before it skipped, its delimiter
    // taken); RunError 62 when only spaces are left.
    std::string readNumberText();

private:
    int peek();  // next data byte, or -1 at the end of the data
    void skip() { ++position_; }
    std::size_t plainRun() const;  // bytes from the current one that a line takes unchanged
    bool fetchBlock();
    [[noreturn]] void failPastEnd() const;

    const ChannelFile& file_;
    std::array<std::uint8_t, kBlockSize> block_{};
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    std::uint64_t fileOffset_ = 0;
    std::optional<std::uint64_t> openedLength_;  // none: the host could not say
    bool ended_ = false;
};

}  // namespace kwz
