#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/host.h"

namespace kwz {

// Why the report may not be put at reportPath (the file it finally
// replaces): a file in the board's data or display directory, where the run
// keeps, lists, renames and deletes the door's files, or the board's
// syspaths.cfg. The directories are told apart by what they are on the host,
// so no other spelling, link or mount of them slips past. None: it may.
// The board is read as --check reads it: nothing is created or changed.
std::optional<std::string> reportTargetRefusal(const CommandLine& line, Host& host, const std::string& reportPath);

}  // namespace kwz
