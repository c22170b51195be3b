#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/drive_map.h"
#include "questions/run_context.h"

namespace kwz {

// FILELOCK.KWZ in another letter case beside the spelling the run's lookups
// pick (filelock.kwz on a case-keeping host: a board copied between hosts, a
// door that spells names its own way), a file of its own. On a directory
// that folds case every spelling is the one file, and there is none.
struct LockSpelling {
    ResolvedName name;  // its own host entry
    bool empty = false;
    std::optional<std::int16_t> holder;  // the node number it holds; none when empty or unreadable
    std::chrono::system_clock::time_point modified{};
};

// The lock's other spellings as they stand now; one gone meanwhile is left out.
std::vector<LockSpelling> otherLockSpellings(RunContext& ctx);

}  // namespace kwz
