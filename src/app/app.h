#pragma once

#include "app/command_line.h"
#include "app/host.h"

namespace kwz {

// Does what the command line asks on the host (a nightly run, --show or
// --check) and returns the exit status.
int runApp(const CommandLine& line, Host& host);

}  // namespace kwz
