#pragma once

#include <streambuf>
#include <string>

namespace kwz {

// The text of a console stream as UTF-16 for WriteConsoleW: the complete
// UTF-8 sequences at the front of pending, which are taken out of it; a
// sequence cut off at its end stays for the next write. A console shown
// bytes one write at a time (what the C runtime does with an unbuffered
// console stream) draws each part of a cut sequence as U+FFFD.
std::wstring takeConsoleText(std::string& pending);

// A stream buffer that writes to a Windows console in UTF-16, whole
// characters only, whatever the console's output code page: std::cout and
// std::cerr are given one while they show on a console.
class ConsoleStreamBuffer : public std::streambuf {
public:
    explicit ConsoleStreamBuffer(void* console) : console_(console) {}
    ~ConsoleStreamBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

private:
    void* console_;
    std::string pending_;
};

}  // namespace kwz
