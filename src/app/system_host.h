#pragma once

#include "app/host.h"
#include "files/posix_file_system.h"
#include "terminal/system_clock.h"

namespace kwz {

// The host the installed program runs on: the POSIX disk, the system clock
// and keyboard, standard output and error, the process's directory.
class SystemHost {
public:
    SystemHost();

    Host& host() { return host_; }

private:
    PosixFileSystem fs_;
    SystemClock clock_;
    Host host_;
};

}  // namespace kwz
