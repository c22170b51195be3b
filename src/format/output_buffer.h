#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "format/text_output.h"

namespace kwz {

// Gathers the pieces of one output statement so that a file receives them
// in few large stores instead of one per field, sign or pad space.
class OutputBuffer {
public:
    explicit OutputBuffer(TextOutput& target) : target_(target) {}

    // Inline for what fits: a statement appends its pieces a few bytes at a time.
    void append(std::string_view bytes) {
        if (bytes.empty()) return;  // a template's literals between two fields mostly are
        if (bytes.size() > kCapacity - size_) {
            appendBeyond(bytes);
            return;
        }
        std::memcpy(data_ + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    void append(char byte) {
        if (size_ == kCapacity) {
            appendBeyond(std::string_view(&byte, 1));
            return;
        }
        data_[size_++] = byte;
    }
    void appendRepeated(char byte, std::size_t count);

    // The target's column as it will be once everything appended is stored.
    int column() const;

    void flush();

private:
    static constexpr std::size_t kCapacity = 512;
    void appendBeyond(std::string_view bytes);  // what does not fit: stores what is held first
    TextOutput& target_;
    char data_[kCapacity];
    std::size_t size_ = 0;
};

}  // namespace kwz
