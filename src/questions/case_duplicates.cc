#include "questions/case_duplicates.h"

#include "questions/question_store.h"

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

void deleteOtherSpellings(RunContext& ctx, const std::string& path, const std::string& consequence) {
    for (const auto& removed : ctx.files.deleteOtherSpellings(path)) {
        ctx.observer.onWarning("second-spelling-deleted",
                               "Deleted " + removed + ", a second spelling of " + ctx.files.resolve(path).fullForm +
                                   ": the compaction deletes, moves or replaces that file, and the other spelling " +
                                   consequence);
    }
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
        deleteOtherSpellings(ctx, path, "would then be read as a question's file");
    }
    // The copy is installed over the question file: a rename onto the name
    // replaces every spelling of it, so none is left to be read as the board's questions.
    deleteOtherSpellings(ctx, questionFileName(ctx), "would then be read as the board's questions");
}

}  // namespace kwz
