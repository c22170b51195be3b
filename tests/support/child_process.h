#pragma once

// Child processes of the end-to-end tests, started directly (never through
// a shell), stdin from the null device: one form for each kind of host.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kwz::test {

#ifdef _WIN32
inline const char* const kNullDevice = "NUL";
#else
inline const char* const kNullDevice = "/dev/null";
#endif

struct ProcessResult {
    int exitStatus = -1;  // -1 when killed by a signal
    int signal = 0;
    bool hung = false;  // killed after the time allowed
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::filesystem::path workingDir;
    std::optional<std::vector<std::string>> environment;  // none: inherit ours
    std::filesystem::path outPath = kNullDevice;
    std::filesystem::path errPath = kNullDevice;
};

}  // namespace kwz::test

#ifdef _WIN32
#include "support/child_process_windows.h"
#else
#include "support/child_process_posix.h"
#endif
