#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

namespace kwz {

// The words of a file's or a directory's stamp, held in place: a stamp is
// taken at every open, and a heap block each time cost more than the open's
// own look at the file. The host gives at most seven words and each overlay
// one more; the deepest stack the program builds is one overlay over the
// host, so eight words hold every stamp it takes.
class StampWords {
public:
    static constexpr std::size_t kCapacity = 8;
    using const_iterator = const std::uint64_t*;
    using iterator = const_iterator;
    using value_type = std::uint64_t;

    StampWords() = default;
    // More words than the capacity is a stack deeper than the program
    // builds: thrown, as a word left out would let two stamps match that
    // differ.
    StampWords(std::initializer_list<std::uint64_t> words) {
        if (words.size() > kCapacity) throw std::length_error("a stamp of more words than it can hold");
        std::copy(words.begin(), words.end(), words_.begin());
        size_ = words.size();
    }

    // False, and the stamp as it was, when it is full: the caller must then
    // give no stamp at all rather than one short of a word.
    [[nodiscard]] bool append(std::uint64_t word) {
        if (size_ == kCapacity) return false;
        words_[size_++] = word;
        return true;
    }

    std::size_t size() const { return size_; }
    std::uint64_t at(std::size_t i) const {
        if (i >= size_) throw std::out_of_range("a stamp word past the last");
        return words_[i];
    }
    const_iterator begin() const { return words_.data(); }
    const_iterator end() const { return words_.data() + size_; }

    friend bool operator==(const StampWords& a, const StampWords& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::array<std::uint64_t, kCapacity> words_{};
    std::size_t size_ = 0;
};

}  // namespace kwz
