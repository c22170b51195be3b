#pragma once

#include <string>

#include "night/nightly_run.h"

namespace kwz {

// How a night ended, in a few words for the log's last line: "completed",
// "no board found", "fatal error 76", "lock timeout (node 2)", "stopped by
// SIGTERM", with the exit status the program ends with (a report that could
// not be written turns a completed run's 0 into 1).
std::string outcomeText(const RunOutcome& outcome, int exitStatus);

// How a night ended as one word that the report's status and the metrics'
// outcome series share: "completed", "noBoard", "fatal", "lockTimeout",
// "stopped".
const char* outcomeName(const RunOutcome& outcome);

}  // namespace kwz
