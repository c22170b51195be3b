#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "questions/run_context.h"

namespace kwz {

// Record 1 of syspaths.cfg: nine 40-byte path fields, space-filled.
struct SystemPaths {
    static constexpr int kSize = 360;
    static constexpr int kFieldWidth = 40;
    static constexpr int kDataDirField = 3;
    static constexpr int kMenuDirField = 5;

    std::array<std::uint8_t, kSize> bytes{};

    std::string field(int number) const;  // 1 to 9, all 40 bytes
};

// A path field as a directory prefix: trailing spaces removed, then one
// backslash. Leading spaces and zero bytes stay part of the path.
std::string directoryPrefix(const std::string& field);

// Sets dataDir and menuDir from syspaths.cfg in the working directory.
// A missing file is created empty and, like an empty one, leaves both empty.
void readSystemPaths(RunContext& ctx);

}  // namespace kwz
