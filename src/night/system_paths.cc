/*
 * Reads one record of fixed-width path fields and turns two of them into the directory prefixes of
 * the run context.
 */
#include "night/system_paths.h"

#include "questions/store_channels.h"

namespace kwz {

std::string SystemPaths::field(int number) const {
    // Fields count from 1, so field 3 is bytes 80 to 119.
    const auto* first = reinterpret_cast<const char*>(bytes.data()) + (number - 1) * kFieldWidth;
    return std::string(first, kFieldWidth);
}

std::string directoryPrefix(const std::string& field) {
    const auto last = field.find_last_not_of(' ');
    // A field of spaces alone gives a single backslash, not the empty prefix that an empty file
    // leaves.
    const std::string path = last == std::string::npos ? std::string() : field.substr(0, last + 1);
    return path + "\\";
}

void readSystemPaths(RunContext& ctx) {
    ctx.files.openRecord("syspaths.cfg", kPathsChannel, SystemPaths::kSize, Access::Read);
    ctx.dataDir.clear();  // an empty file: every file in the working directory
    ctx.menuDir.clear();
    if (ctx.files.fileLength(kPathsChannel) != 0) {
        SystemPaths paths;
        ctx.files.readRecord(kPathsChannel, 1, paths.bytes);
        ctx.dataDir = directoryPrefix(paths.field(SystemPaths::kDataDirField));
        ctx.menuDir = directoryPrefix(paths.field(SystemPaths::kMenuDirField));
    }
    ctx.files.closeChannel(kPathsChannel);
}

}  // namespace kwz
