#pragma once

#include <cstddef>
#include <cstdint>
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
        if (bytes.size() > kCapacity - size_) {
            appendBeyond(bytes);
            return;
        }
        copyBytes(data_ + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    void append(char byte) {
        if (size_ == kCapacity) {
            appendBeyond(std::string_view(&byte, 1));
            return;
        }
        data_[size_++] = byte;
    }
    void appendRepeated(char byte, std::size_t count) {
        // A field's few pad spaces in one fixed store; what lies past them is not held.
        if (count <= kSmall && kCapacity - size_ >= kSmall) {
            std::memset(data_ + size_, byte, kSmall);
            size_ += count;
            return;
        }
        appendRepeatedBeyond(byte, count);
    }

    // The target's column as it will be once everything appended is stored.
    int column() const;

    void flush();

private:
    static constexpr std::size_t kCapacity = 512;
    static constexpr std::size_t kSmall = 16;
    void appendBeyond(std::string_view bytes);  // what does not fit: stores what is held first
    void appendRepeatedBeyond(char byte, std::size_t count);
    // A statement's pieces are mostly a few bytes long: copied by fixed-size
    // moves that overlap, not by a call each.
    static void copyBytes(char* to, const char* from, std::size_t count) {
        if (count > kSmall) {
            std::memcpy(to, from, count);
        } else if (count >= 8) {
            copyOverlapping<std::uint64_t>(to, from, count);
        } else if (count >= 4) {
            copyOverlapping<std::uint32_t>(to, from, count);
        } else if (count > 0) {
            to[0] = from[0];
            to[count / 2] = from[count / 2];
            to[count - 1] = from[count - 1];
        }
    }
    // count bytes, word <= count <= 2 words: the first word and the last one.
    template <typename Word>
    static void copyOverlapping(char* to, const char* from, std::size_t count) {
        Word first;
        Word last;
        std::memcpy(&first, from, sizeof(Word));
        std::memcpy(&last, from + count - sizeof(Word), sizeof(Word));
        std::memcpy(to, &first, sizeof(Word));
        std::memcpy(to + count - sizeof(Word), &last, sizeof(Word));
    }
    TextOutput& target_;
    char data_[kCapacity];
    std::size_t size_ = 0;
};

}  // namespace kwz
