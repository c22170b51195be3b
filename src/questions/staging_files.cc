/*
 * Looks for staging files in the data and menu directories and renames each one to an OLD file
 * beside it, with a warning.
 */
#include "questions/staging_files.h"

#include "files/dos_name.h"

namespace kwz {

std::vector<std::string> strayStagingFiles(RunContext& ctx) {
    std::vector<std::string> out;
    for (const auto* prefix : {&ctx.dataDir, &ctx.menuDir}) {
        if (prefix == &ctx.menuDir && toDosUpper(ctx.menuDir) == toDosUpper(ctx.dataDir)) break;
        for (const auto& leaf : ctx.files.findFiles(*prefix + "KWZ?????.STG")) out.push_back(*prefix + leaf);
    }
    return out;
}

void keepStagingFileAside(RunContext& ctx, const std::string& path) {
    // Swaps the last three characters: KWZ00012.STG becomes KWZ00012.OLD.
    const auto aside = path.substr(0, path.size() - 3) + "OLD";
    ctx.files.replaceFile(path, aside);
    ctx.files.syncDirectoryOf(aside);
    ctx.observer.onWarning(ctx.files.resolve(path).fullForm +
                           " was left by a compaction whose journal is gone: kept aside as " +
                           ctx.files.resolve(aside).fullForm + ", never installed as a question's file");
}

void keepStrayStagingFilesAside(RunContext& ctx) {
    for (const auto& path : strayStagingFiles(ctx)) keepStagingFileAside(ctx, path);
}

}  // namespace kwz
