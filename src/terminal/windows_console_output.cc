#include "terminal/windows_console_output.h"

#include <windows.h>

namespace kwz {

namespace {

// Enough for a frame of the screen, so a frame reaches the console in one call.
constexpr std::size_t kWriteAtLeast = 16 * 1024;

// How many bytes the UTF-8 sequence that begins with lead holds; 1 for a
// byte that begins none (it is converted on its own, to U+FFFD).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// Where the complete sequences of text end: before a last sequence whose
// continuation bytes have not come yet.
std::size_t completeLength(const std::string& text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        return sequenceLength(byte) > back ? size - back : size;
    }
    return size;
}

}  // namespace

std::wstring takeConsoleText(std::string& pending) {
    const std::size_t complete = completeLength(pending);
    std::wstring wide;
    if (complete > 0) {
        const int length = static_cast<int>(complete);
        const int size = ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), length, nullptr, 0);
        wide.resize(static_cast<std::size_t>(size));
        ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), length, wide.data(), size);
    }
    pending.erase(0, complete);
    return wide;
}

ConsoleStreamBuffer::int_type ConsoleStreamBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= kWriteAtLeast && sync() != 0) return traits_type::eof();
    return c;
}

std::streamsize ConsoleStreamBuffer::xsputn(const char* bytes, std::streamsize count) {
    pending_.append(bytes, static_cast<std::size_t>(count));
    if (pending_.size() >= kWriteAtLeast && sync() != 0) return 0;
    return count;
}

int ConsoleStreamBuffer::sync() {
    const std::wstring text = takeConsoleText(pending_);
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        const auto left = static_cast<DWORD>(text.size() - done);
        if (!::WriteConsoleW(static_cast<HANDLE>(console_), text.data() + done, left, &written, nullptr) ||
            written == 0) {
            return -1;
        }
        done += written;
    }
    return 0;
}

}  // namespace kwz
