#pragma once

#include <optional>
#include <string>
#include <vector>

#include "questions/compaction_plan.h"
#include "questions/run_context.h"

namespace kwz {

// Whether two directory prefixes ("DATA\\", "C:\\BBS\\DATA\\") name one host
// directory. A prefix that names no directory here (a place the board was
// moved from) is the same only as its own spelling.
bool sameDirectory(const RunContext& ctx, const std::string& a, const std::string& b);

// Which of the run's directories each directory of a journal stands for. One
// the run names itself stands for itself. Another is where the board lay
// when the journal was written (it was moved, its absolute paths rewritten):
// it stands for the run's data directory when it holds only answers files,
// for the display directory when it holds only menus, and for the one
// directory of both when it holds both. Nothing when that does not give each
// of the journal's directories one of the run's of its own.
std::optional<std::vector<std::string>> runDirectoriesFor(const RunContext& ctx, const CompactionPlan& plan);

}  // namespace kwz
