// readLine and readInteger of a text channel over arbitrary file bytes,
// against a model that reads the whole file at once (no 512-byte blocks).

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "format/error_codes.h"
#include "format/number_text.h"
#include "format/run_error.h"
#include "fuzz_check.h"
#include "testing/memory_file_system.h"

namespace {

using namespace kwz;

constexpr std::size_t kMaxText = 32767;

// The text as the door's runtime reads it: byte 26 ends the data.
class TextModel {
public:
    explicit TextModel(std::string_view bytes) : data_(bytes.substr(0, bytes.find('\x1a'))) {}

    std::optional<std::string> line() {
        if (at_ >= data_.size()) return std::nullopt;
        std::string text;
        bool afterLineFeed = false;
        while (at_ < data_.size()) {
            const char c = data_[at_++];
            if (c == '\r' && !afterLineFeed) {
                if (at_ < data_.size() && data_[at_] == '\n') ++at_;
                break;
            }
            if (c == '\0') continue;
            afterLineFeed = c == '\n';
            if (text.size() < kMaxText) text.push_back(c);
        }
        return text;
    }

    std::optional<std::string> numberText() {
        while (at_ < data_.size() && data_[at_] == ' ') ++at_;
        if (at_ >= data_.size()) return std::nullopt;
        std::string text;
        while (at_ < data_.size()) {
            const char c = data_[at_++];
            if (c == ' ' || c == ',') break;
            if (c == '\r') {
                if (at_ < data_.size() && data_[at_] == '\n') ++at_;
                break;
            }
            if (text.size() < kMaxText) text.push_back(c);
        }
        return text;
    }

private:
    std::string_view data_;
    std::size_t at_ = 0;
};

// What one call gave: a line or number, or the code it failed with.
struct Result {
    std::string text;
    int code = 0;
};

Result modelLine(TextModel& model) {
    auto line = model.line();
    return line ? Result{*line, 0} : Result{{}, code::kInputPastEnd};
}

Result modelInteger(TextModel& model) {
    auto text = model.numberText();
    if (!text) return {{}, code::kInputPastEnd};
    const double nearest = std::nearbyint(textToNumber(*text));
    if (!(nearest >= -32768.0 && nearest <= 32767.0)) return {{}, code::kOverflow};
    return {std::to_string(static_cast<int>(nearest)), 0};
}

template <class Call>
Result run(Call&& call) {
    try {
        return {call(), 0};
    } catch (const RunError& error) {
        return {{}, error.code()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the sequence of calls: bit i set reads a number.
    const std::uint8_t calls = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    MemoryFileSystem fs;
    fs.writeFile("/d/TEXT.TXT", bytes);
    DriveMap drives(fs, "/d");
    ErrorTrap trap;
    DosFiles files(fs, drives, trap);
    KWZ_FUZZ_CHECK(fileSizeProbe(files, "TEXT.TXT") == static_cast<std::int64_t>(bytes.size()), "probe length");
    files.openText("text.txt", 7, false);
    KWZ_FUZZ_CHECK(files.isOpen(7), "text channel not bound");

    TextModel model(bytes);
    // Every successful call takes at least one byte, so the data is used up
    // after at most size calls; a few past the end must keep failing with 62.
    int pastEnd = 0;
    for (std::size_t i = 0; i < bytes.size() + 3 && pastEnd < 3; ++i) {
        const bool number = (calls >> (i % 8)) & 1;
        const Result want = number ? modelInteger(model) : modelLine(model);
        const Result got =
            number ? run([&] { return std::to_string(files.readInteger(7)); }) : run([&] { return files.readLine(7); });
        KWZ_FUZZ_CHECK(got.code == want.code && got.text == want.text,
                       "call %zu (%s): got code %d \"%s\", the model %d \"%s\"", i, number ? "number" : "line",
                       got.code, got.text.c_str(), want.code, want.text.c_str());
        if (got.code == code::kInputPastEnd) ++pastEnd;
    }
    KWZ_FUZZ_CHECK(files.isOpen(7), "a failed read freed the channel");
    files.closeChannel(7);
    KWZ_FUZZ_CHECK(fs.readFile("/d/TEXT.TXT") == std::string(bytes), "reading changed the file");
    return 0;
}
