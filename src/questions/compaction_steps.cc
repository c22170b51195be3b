#include "questions/compaction_steps.h"

#include <cstdio>
#include <set>

#include "questions/board_file_names.h"
#include "questions/staging_files.h"

namespace kwz {

namespace {

bool exists(RunContext& ctx, const std::string& path) { return fileSizeProbe(ctx.files, path) > -1; }

// Events name files by full form, whatever prefix the run reached them by,
// with the host path beside it; asked before the file goes, so the host
// path is the file's own spelling.
ResolvedName eventName(RunContext& ctx, const std::string& path) { return ctx.files.resolve(path); }

}  // namespace

std::string stagingPath(const CompactionPlan& plan, std::size_t moveIndex) {
    // Five digits are enough: names fail from question 10000 on, so at most three moves per question below it.
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "KWZ%05zu.STG", moveIndex + 1);
    return plan.directories.at(plan.moves.at(moveIndex).from.directory) + leaf;
}

void setAsideFiles(RunContext& ctx, const CompactionPlan& plan, StageRun run) {
    // Discards include names that moves are placed onto: once some may have been placed, never again.
    const bool discardsDone = plan.firstSetAside > 0;
    for (const auto& file : discardsDone ? std::vector<FileRef>{} : plan.discards) {
        auto path = plan.pathOf(file);
        if (!exists(ctx, path)) continue;
        const ResolvedName name = eventName(ctx, path);
        if (ctx.files.deleteFileIfPresent(path)) ctx.observer.onFileDeleted(name.fullForm, name.hostPath);
    }
    // Moves before firstSetAside may have been placed since: their sources can hold another file now.
    for (std::size_t i = plan.firstSetAside; i < plan.moves.size(); ++i) {
        auto staging = stagingPath(plan, i);
        auto from = plan.pathOf(plan.moves[i].from);
        if (!exists(ctx, from)) continue;  // set aside already, or there was none
        // While the source is still there, a staging file under its name is not this move's.
        if (run == StageRun::Repeat && exists(ctx, staging)) keepStagingFileAside(ctx, staging);
        ctx.files.renameFile(from, staging);
    }
}

void placeFiles(RunContext& ctx, const CompactionPlan& plan) {
    for (std::size_t i = 0; i < plan.moves.size(); ++i) {
        auto staging = stagingPath(plan, i);
        if (!exists(ctx, staging)) continue;
        auto to = plan.pathOf(plan.moves[i].to);
        if (exists(ctx, to)) {
            const ResolvedName target = eventName(ctx, to);
            if (ctx.files.deleteFileIfPresent(to)) ctx.observer.onFileDeleted(target.fullForm, target.hostPath);
        }
        if (ctx.files.renameFileIfPresent(staging, to)) {
            const ResolvedName from = eventName(ctx, plan.pathOf(plan.moves[i].from));
            const ResolvedName placed = eventName(ctx, to);
            ctx.observer.onFileRenamed(from.fullForm, from.hostPath, placed.fullForm, placed.hostPath);
        }
    }
}

void syncPlanDirectories(RunContext& ctx, const CompactionPlan& plan) {
    std::set<std::string> done;
    auto sync = [&](const std::string& path) {
        if (done.insert(ctx.files.resolve(path).hostDir).second) ctx.files.syncDirectoryOf(path);
    };
    // Any name inside a directory stands for it.
    for (const auto& directory : plan.directories) sync(directory + "KWZVOTE.QTN");
    sync(questionFileName(ctx));
}

}  // namespace kwz
