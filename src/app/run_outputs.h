#pragma once

#include <memory>
#include <vector>

#include "app/command_line.h"
#include "app/host.h"
#include "app/run_output.h"
#include "app/wiring.h"

namespace kwz {

// The outputs the command line asks of the nightly run, in the order they
// are checked and written: the metrics last, as they record the exit
// status the others leave.
std::vector<std::unique_ptr<RunOutput>> runOutputs(const CommandLine& line, Host& host, Wiring& wiring);

}  // namespace kwz
