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

// The vote-count files now in dataDir, for the report only: anything that
// keeps them from being listed leaves the report empty, never the run stopped.
std::set<std::string> voteCountNames(RunContext& ctx, const std::string& pattern) {
    std::set<std::string> names;
    std::string hostDir;
    try {
        hostDir = ctx.files.resolve(pattern, true).hostDir;
    } catch (const RunError&) {
        return names;  // the delete itself reports what matters
    }
    if (hostDir.empty()) return names;
    const auto listing = ctx.files.fileSystem().list(hostDir);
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
    const auto before = voteCountNames(ctx, pattern);
    ctx.files.deleteFile(pattern);  // none there: 53, absorbed by the trap
    const auto after = voteCountNames(ctx, pattern);
    for (const auto& name : before) {
        if (!after.contains(name)) ctx.observer.onFileDeleted(ctx.dataDir + name);
    }
}

}  // namespace kwz
