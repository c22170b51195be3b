#pragma once

#include <string>

#include "files/file_system.h"
#include "files/host_error_map.h"
#include "format/run_error.h"

namespace kwz {

// The host file behind a channel, and the one way its failures are reported:
// with the DOS name, the host path and the host's own words.
struct ChannelFile {
    FileSystem& fs;
    FileSystem::Handle handle;
    std::string dosName;  // full form
    std::string hostPath;

    // The failure itself, for a caller that meets it now and reports it later.
    RunError error(int code, const char* operation, std::string hostText) const;
    RunError hostError(int hostError, HostStep step, const char* operation) const;

    [[noreturn]] void fail(int code, const char* operation, std::string hostText) const;
    [[noreturn]] void failHost(int hostError, HostStep step, const char* operation) const;
};

}  // namespace kwz
