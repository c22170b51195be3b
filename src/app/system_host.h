#pragma once

#include <optional>
#include <string>

#include "app/host.h"
#include "files/host_file_system.h"
#include "terminal/standard_output.h"
#include "terminal/system_clock.h"

namespace kwz {

// The host the installed program runs on: its disk, the system clock and
// keyboard, standard output (readied for the run) and error, the process's
// directory.
class SystemHost {
public:
    SystemHost();

    Host& host() { return host_; }

    // -C: the process moves into dir, and everything relative starts there.
    // The host's error text when it cannot.
    std::optional<std::string> enterDirectory(const std::string& dir);

private:
    StandardOutputSetup output_;
    HostFileSystem fs_;
    SystemClock clock_;
    Host host_;
};

}  // namespace kwz
