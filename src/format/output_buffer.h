#pragma once

#include <cstddef>
#include <string_view>

#include "format/text_output.h"

namespace kwz {

// Gathers the pieces of one output statement so that a file receives them
// in few large stores instead of one per field, sign or pad space.
class OutputBuffer {
public:
    explicit OutputBuffer(TextOutput& target) : target_(target) {}

    void append(std::string_view bytes);
    void append(char byte) { append(std::string_view(&byte, 1)); }
    void appendRepeated(char byte, std::size_t count);

    // The target's column as it will be once everything appended is stored.
    int column() const;

    void flush();

private:
    static constexpr std::size_t kCapacity = 512;
    TextOutput& target_;
    char data_[kCapacity];
    std::size_t size_ = 0;
};

}  // namespace kwz
