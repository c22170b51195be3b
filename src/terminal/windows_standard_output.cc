#include "terminal/standard_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace kwz {

StandardOutputSetup::StandardOutputSetup() {
    // Binary: "\r\n" stays two bytes and a lone "\n" one, as on every host;
    // the error stream too, which carries the log when the report is on
    // standard output.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    DWORD mode = 0;
    output_.errorIsTerminal = ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) return;  // a file or a pipe
    // The renderer addresses the cursor with ANSI sequences: a console that
    // cannot take them (before Windows 10) gets the plain log instead.
    if (!::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT)) return;
    savedMode_ = mode;
    savedCodePage_ = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
    restore_ = true;
    output_.isTerminal = true;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(console, &info)) output_.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
}

StandardOutputSetup::~StandardOutputSetup() {
    if (!restore_) return;
    std::fflush(stdout);
    HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetConsoleMode(console, savedMode_);
    ::SetConsoleOutputCP(savedCodePage_);
}

std::string processIdText() { return std::to_string(::GetCurrentProcessId()); }

}  // namespace kwz
