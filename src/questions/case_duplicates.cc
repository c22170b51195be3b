#include "questions/case_duplicates.h"

#include <set>
#include <string>
#include <vector>

namespace kwz {

namespace {

std::vector<const FileRef*> touchedFiles(const CompactionPlan& plan) {
    std::vector<const FileRef*> out;
    for (const auto& f : plan.discards) out.push_back(&f);
    for (const auto& m : plan.moves) {
        out.push_back(&m.from);
        out.push_back(&m.to);
    }
    return out;
}

}  // namespace

void settleCaseDuplicates(RunContext& ctx, const CompactionPlan& plan) {
    std::vector<std::set<std::string>> duplicated;
    for (const auto& directory : plan.directories) {
        auto leaves = ctx.files.caseDuplicates(directory);
        duplicated.emplace_back(leaves.begin(), leaves.end());
    }
    std::set<std::string> settled;
    for (const auto* file : touchedFiles(plan)) {
        if (!duplicated.at(file->directory).contains(file->leaf)) continue;
        const auto path = plan.pathOf(*file);
        if (!settled.insert(path).second) continue;
        for (const auto& removed : ctx.files.deleteOtherSpellings(path)) {
            ctx.observer.onWarning("Deleted " + removed + ", a second spelling of " + ctx.files.resolve(path).fullForm +
                                   ": the compaction deletes, moves or replaces that file, and the other spelling "
                                   "would then be read as a question's file");
        }
    }
}

}  // namespace kwz
