#include "night/old_vote_counts.h"

#include <map>
#include <set>
#include <string>

#include "questions/question_files.h"

namespace kwz {

namespace {

// "KWZR*.RND" in the data directory.
std::string voteCountPattern(const RunContext& ctx) { return runNameOf(ctx, QuestionFileKind::VoteCounts, "*"); }

struct VoteCountDirectory {
    std::string hostDir;
    std::string fullForm;  // "C:\BBS\DATA\", as the other steps name their files
};

// Where the pattern points, for the report only: a name that cannot be
// resolved is left for the delete itself to report.
VoteCountDirectory directoryOf(RunContext& ctx, const std::string& pattern) {
    try {
        const ResolvedName resolved = ctx.files.resolve(pattern, true);
        const auto cut = resolved.fullForm.find_last_of('\\');
        return {resolved.hostDir, cut == std::string::npos ? std::string() : resolved.fullForm.substr(0, cut + 1)};
    } catch (const RunError&) {
        return {};
    }
}

// The vote-count files now in the directory, for the report only: anything
// that keeps them from being listed leaves the report empty, never the run
// stopped. Asked of the directory's index, so it costs no listing of its own.
std::set<std::string> voteCountNames(RunContext& ctx, const VoteCountDirectory& directory) {
    if (directory.hostDir.empty()) return {};
    try {
        const auto names = ctx.files.findFiles(voteCountPattern(ctx));
        return {names.begin(), names.end()};
    } catch (const RunError&) {
        return {};
    }
}

// Where each vote-count file is on the host, in the host's own spelling,
// for the report only; like voteCountNames, never the run stopped.
std::map<std::string, std::string> hostPathsOf(RunContext& ctx, const VoteCountDirectory& directory) {
    if (directory.hostDir.empty()) return {};
    try {
        return ctx.files.findFilesOnHost(voteCountPattern(ctx));
    } catch (const RunError&) {
        return {};
    }
}

// After a refusal the wildcard delete has stopped: the rest still go, one
// by one, and each one that cannot is told once.
void deleteEachLeft(RunContext& ctx, const VoteCountDirectory& directory, const std::string& refusedHostPath) {
    for (const auto& name : voteCountNames(ctx, directory)) {
        try {
            ctx.files.deleteFile(directory.fullForm + name);
        } catch (const RunError& error) {
            if (error.hostPath() != refusedHostPath)
                ctx.observer.onWarning("vote-count-not-deleted", "not deleted: " + error.detail());
        }
    }
}

}  // namespace

void deleteOldVoteCounts(RunContext& ctx) {
    const std::string pattern = voteCountPattern(ctx);
    const VoteCountDirectory directory = directoryOf(ctx, pattern);
    // Asked before they go: each file by its own spelling, from one look at the directory.
    const auto hostPaths = hostPathsOf(ctx, directory);
    try {
        ctx.files.deleteFile(pattern);  // none there: 53, absorbed by the trap
    } catch (const RunError& error) {
        // Nothing ever looked at this deletion's outcome: a file that cannot
        // go stays (its tally rewrites it) and the run goes on.
        ctx.observer.onWarning("vote-count-not-deleted", "not deleted: " + error.detail());
        deleteEachLeft(ctx, directory, error.hostPath());
    }
    const auto after = voteCountNames(ctx, directory);
    for (const auto& [name, hostPath] : hostPaths) {
        if (!after.contains(name)) ctx.observer.onFileDeleted(directory.fullForm + name, hostPath);
    }
}

}  // namespace kwz
