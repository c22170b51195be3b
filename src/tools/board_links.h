#pragma once

#include <vector>

#include "files/file_system.h"
#include "questions/run_context.h"
#include "tools/board_finding.h"
#include "tools/board_permissions.h"

namespace kwz {

// The door files tonight's run touches that are a symbolic link, a
// directory, a file mounted over the name from another device or mount, or
// have more than one name (hard links) where the run would write, rename or
// delete them: one finding each, an error where the run would stop on it.
// The directories leading to them may be links (sysops link board
// directories): only the files themselves count. ctx has read
// syspaths.cfg; host is the real file system.
std::vector<BoardFinding> checkLinks(RunContext& ctx, FileSystem& host, const std::vector<PlannedQuestion>& questions);

}  // namespace kwz
