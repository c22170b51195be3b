/*
 * Asks the host about the standard streams and changes nothing, so the destructor has nothing to
 * undo.
 */
#include "terminal/standard_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kwz {

StandardOutputSetup::StandardOutputSetup() {
    output_.isTerminal = ::isatty(STDOUT_FILENO) == 1;
    output_.errorIsTerminal = ::isatty(STDERR_FILENO) == 1;
    winsize size{};
    // On a pipe or file this fails and rows stays 0.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) output_.rows = size.ws_row;
}

StandardOutputSetup::~StandardOutputSetup() = default;

std::string processIdText() { return std::to_string(::getpid()); }

}  // namespace kwz
