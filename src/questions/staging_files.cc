#include "questions/staging_files.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

namespace kwz {

std::vector<std::string> strayStagingFiles(RunContext& ctx) {
    std::vector<std::string> out;
    // The two prefixes may spell one directory differently ("DATA\" and
    // "C:\BBS\DATA\"): a file found by both is one file.
    std::set<std::string> hostPaths;
    for (const auto* prefix : {&ctx.dataDir, &ctx.menuDir}) {
        for (const auto& leaf : ctx.files.findFiles(*prefix + "KWZ?????.STG")) {
            if (hostPaths.insert(ctx.files.resolve(*prefix + leaf).hostPath).second) out.push_back(*prefix + leaf);
        }
    }
    return out;
}

namespace {

constexpr int kLastStagingNumber = 99999;

// KWZnnnnn.OLD beside the staging file, from its own number up to the first
// that is free: a file kept aside on an earlier night may be the only copy
// of something too, and is never replaced.
std::string freeAsideName(RunContext& ctx, const std::string& path) {
    const auto directory = path.substr(0, path.size() - std::string_view("KWZnnnnn.STG").size());
    int number = std::atoi(path.c_str() + directory.size() + 3);
    char leaf[16];
    for (;; ++number) {
        std::snprintf(leaf, sizeof leaf, "KWZ%05d.OLD", number);
        if (number >= kLastStagingNumber || ctx.files.resolve(directory + leaf).kind == EntryKind::Missing) break;
    }
    return directory + leaf;  // the last one, taken too, ends the run: the rename never replaces
}

}  // namespace

void keepStagingFileAside(RunContext& ctx, const std::string& path) {
    const auto aside = freeAsideName(ctx, path);
    ctx.files.renameFile(path, aside);
    ctx.files.syncDirectoryOf(aside);
    ctx.observer.onWarning("staging-file-kept", ctx.files.resolve(path).fullForm +
                                                    " was left by a compaction whose journal is gone: kept aside as " +
                                                    ctx.files.resolve(aside).fullForm +
                                                    ", never installed as a question's file");
}

void keepStrayStagingFilesAside(RunContext& ctx) {
    for (const auto& path : strayStagingFiles(ctx)) keepStagingFileAside(ctx, path);
}

}  // namespace kwz
