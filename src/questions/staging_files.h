#pragma once

#include <string>
#include <vector>

#include "questions/run_context.h"

namespace kwz {

// The staging files (KWZnnnnn.STG) in the data and display directories, as
// names the run can use.
std::vector<std::string> strayStagingFiles(RunContext& ctx);

// Moves a staging file no journal accounts for to KWZnnnnn.OLD beside it
// (the first free number from its own up, so one kept on an earlier night
// stays), saying so: it may be the only copy of a question's file, and must
// not be installed under a number.
void keepStagingFileAside(RunContext& ctx, const std::string& path);

// Every staging file kept aside, before a new journal is written.
void keepStrayStagingFilesAside(RunContext& ctx);

}  // namespace kwz
