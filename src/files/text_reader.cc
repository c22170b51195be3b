#include "files/text_reader.h"

#include <algorithm>
#include <array>
#include <span>

#include "format/error_codes.h"

namespace kwz {

namespace {

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kEndOfData = 26;

void appendByte(std::string& text, int byte) {
    // Bytes beyond the longest text are dropped rather than gathered without end.
    if (text.size() < TextReader::kMaxText) text.push_back(static_cast<char>(byte));
}

void appendBytes(std::string& text, const std::uint8_t* bytes, std::size_t count) {
    const std::size_t room = TextReader::kMaxText - std::min(text.size(), TextReader::kMaxText);
    text.append(reinterpret_cast<const char*>(bytes), std::min(count, room));
}

// Bytes a line takes as they are: anything but the line end's two, the
// dropped 0 and the end of the data. A table, asked for every byte read.
constexpr std::array<bool, 256> kPlainLineBytes = [] {
    std::array<bool, 256> table{};
    table.fill(true);
    for (int byte : {kCarriageReturn, kLineFeed, 0, kEndOfData}) table[static_cast<std::size_t>(byte)] = false;
    return table;
}();

bool isPlainLineByte(std::uint8_t byte) { return kPlainLineBytes[byte]; }

}  // namespace

TextReader::TextReader(const ChannelFile& file) : file_(file) {
    if (auto length = file_.fs.length(file_.handle); length.ok()) openedLength_ = length.value;
}

bool TextReader::fetchBlock() {
    // Past the length the open found, a whole block again: the file may have
    // grown since, and the end is the host's to tell.
    std::size_t wanted = block_.size();
    if (openedLength_ && *openedLength_ > fileOffset_) {
        wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *openedLength_ - fileOffset_));
    }
    auto got = file_.fs.readAt(file_.handle, fileOffset_, std::span<std::uint8_t>(block_.data(), wanted));
    if (!got.ok()) file_.failHost(got.error, HostStep::Transfer, "read");
    fileOffset_ += got.value;
    size_ = got.value;
    position_ = 0;
    return size_ > 0;
}

int TextReader::peek() {
    if (ended_) return -1;
    if (position_ == size_ && !fetchBlock()) {
        ended_ = true;
        return -1;
    }
    int byte = block_[position_];
    if (byte == kEndOfData) {
        ended_ = true;
        return -1;
    }
    return byte;
}

std::size_t TextReader::plainRun() const {
    std::size_t end = position_;
    while (end < size_ && isPlainLineByte(block_[end])) ++end;
    return end - position_;
}

void TextReader::failPastEnd() const { file_.fail(code::kInputPastEnd, "read", "input past end of file"); }

std::string TextReader::readLine() {
    if (peek() < 0) failPastEnd();
    std::string line;
    bool afterLineFeed = false;  // a line feed not ending a line makes a following CR plain text too
    for (int byte = peek(); byte >= 0; byte = peek()) {
        // The plain bytes up to the next one that matters, in one go.
        const std::size_t run = plainRun();
        if (run > 0) {
            appendBytes(line, block_.data() + position_, run);
            position_ += run;
            afterLineFeed = false;
            continue;
        }
        skip();
        if (byte == kCarriageReturn && !afterLineFeed) {
            if (peek() == kLineFeed) skip();
            break;
        }
        if (byte == 0) continue;
        afterLineFeed = byte == kLineFeed;
        appendByte(line, byte);
    }
    return line;
}

std::string TextReader::readNumberText() {
    while (peek() == ' ') skip();
    if (peek() < 0) failPastEnd();
    std::string text;
    for (int byte = peek(); byte >= 0; byte = peek()) {
        skip();
        if (byte == ' ' || byte == ',') break;
        if (byte == kCarriageReturn) {
            if (peek() == kLineFeed) skip();
            break;
        }
        appendByte(text, byte);
    }
    return text;
}

}  // namespace kwz
