#include "terminal/standard_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "terminal/windows_console_output.h"

namespace kwz {

StandardOutputSetup::StandardOutputSetup() {
    // Binary: "\r\n" stays two bytes and a lone "\n" one, as on every host;
    // the error stream too, which carries the log when the report is on
    // standard output.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    DWORD mode = 0;
    HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
    output_.errorIsTerminal = ::GetConsoleMode(errors, &mode) != 0;
    if (output_.errorIsTerminal) {
        errBuffer_ = std::make_unique<ConsoleStreamBuffer>(errors);
        savedErr_ = std::cerr.rdbuf(errBuffer_.get());
    }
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
    outBuffer_ = std::make_unique<ConsoleStreamBuffer>(console);
    savedOut_ = std::cout.rdbuf(outBuffer_.get());
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(console, &info)) output_.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
}

StandardOutputSetup::~StandardOutputSetup() {
    if (savedErr_) {
        std::cerr.flush();
        std::cerr.rdbuf(savedErr_);
    }
    if (!restore_) return;
    std::cout.flush();
    std::cout.rdbuf(savedOut_);
    std::fflush(stdout);
    HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetConsoleMode(console, savedMode_);
    ::SetConsoleOutputCP(savedCodePage_);
}

std::string processIdText() { return std::to_string(::GetCurrentProcessId()); }

}  // namespace kwz
