#include "run/old_vote_counts.h"

#include <algorithm>
#include <set>
#include <string>

namespace kwz {

namespace {

std::string inCapitals(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return text;
}

bool looksLikeVoteCount(const std::string& capitals) {
    return capitals.size() > 8 && capitals.starts_with("KWZR") && capitals.ends_with(".RND");
}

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
// that keeps them from being listed leaves the report empty, never the run stopped.
std::set<std::string> voteCountNames(RunContext& ctx, const VoteCountDirectory& directory) {
    std::set<std::string> names;
    if (directory.hostDir.empty()) return names;
    const auto listing = ctx.files.fileSystem().list(directory.hostDir);
    if (!listing.ok()) return names;
    for (const auto& entry : listing.value) {
        const std::string capitals = inCapitals(entry.name);
        if (entry.kind == EntryKind::File && looksLikeVoteCount(capitals)) names.insert(capitals);
    }
    return names;
}

}  // namespace

void deleteOldVoteCounts(RunContext& ctx) {
    const std::string pattern = ctx.dataDir + "KWZR*.RND";
    const VoteCountDirectory directory = directoryOf(ctx, pattern);
    const auto before = voteCountNames(ctx, directory);
    ctx.files.deleteFile(pattern);  // none there: 53, absorbed by the trap
    const auto after = voteCountNames(ctx, directory);
    for (const auto& name : before) {
        if (!after.contains(name)) ctx.observer.onFileDeleted(directory.fullForm + name);
    }
}

}  // namespace kwz
