#include "questions/staging_files.h"

#include <set>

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

void keepStagingFileAside(RunContext& ctx, const std::string& path) {
    const auto aside = path.substr(0, path.size() - 3) + "OLD";
    ctx.files.replaceFile(path, aside);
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
