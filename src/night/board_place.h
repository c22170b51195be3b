#pragma once

#include <optional>
#include <string>

#include "questions/run_context.h"

namespace kwz {

// Whether syspaths.cfg is missing from the working directory; asked before
// readSystemPaths, which creates it.
bool pathsFileMissing(RunContext& ctx);

// After readSystemPaths: when syspaths.cfg had to be created, the run works
// on the working directory, which in cron with --quiet nobody would notice.
// Alerts the sysop to that, and, when the question file is missing there
// too, asks whether this is the board's directory at all, and gives the
// line for the sysop that says no board was found.
std::optional<std::string> alertIfNotTheBoardsDirectory(RunContext& ctx, bool pathsFileWasMissing);

}  // namespace kwz
