#include "app/system_host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace kwz {

namespace {

RendererOptions rendererOptions() {
    RendererOptions options;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) options.terminalRows = size.ws_row;
    return options;
}

std::string hostWorkingDirectory() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    return error ? std::string(".") : path.string();
}

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

SystemHost::SystemHost()
    : host_{fs_,
            clock_,
            [] { return std::chrono::system_clock::now(); },
            std::cout,
            std::cerr,
            isatty(STDOUT_FILENO) == 1,
            rendererOptions(),
            hostWorkingDirectory(),
            std::to_string(getpid()),
            environmentVariable("NO_COLOR"),
            environmentVariable("TERM"),
            isatty(STDERR_FILENO) == 1} {}

}  // namespace kwz
