/*
 * Moves other letter-case spellings out of the way of a compaction. The plan's directories are
 * searched for duplicates first, then each discarded file and both ends of each move are checked
 * against what was found, and the question file comes last, whatever the plan holds.
 */
#include "questions/case_duplicates.h"

#include "questions/board_file_names.h"

#include <set>
#include <string>
#include <vector>

namespace kwz {

namespace {

// The pointers lead into plan, which must outlive them unchanged.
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

void keepOtherSpellingsAside(RunContext& ctx, const std::string& path, const std::string& consequence) {
    for (const auto& spelling : ctx.files.otherSpellings(path)) {
        const std::string aside = ctx.files.keepSpellingAside(spelling);
        if (aside.empty()) continue;  // gone meanwhile
        ctx.observer.onWarning("second-spelling-kept-aside",
                               "Kept " + spelling.hostPath + ", a second spelling of " + spelling.fullForm +
                                   ", aside as " + aside + ": the compaction deletes, moves or replaces that file, " +
                                   "and the other spelling " + consequence);
    }
}

void settleCaseDuplicates(RunContext& ctx, const CompactionPlan& plan) {
    std::vector<std::set<std::string>> duplicated;
    // One set per directory in the plan's order, so a file's directory number is also the index
    // here.
    for (const auto& directory : plan.directories) {
        auto leaves = ctx.files.caseDuplicates(directory);
        duplicated.emplace_back(leaves.begin(), leaves.end());
    }
    std::set<std::string> settled;
    for (const auto* file : touchedFiles(plan)) {
        if (!duplicated.at(file->directory).contains(file->leaf)) continue;
        const auto path = plan.pathOf(*file);
        // A name can come up twice, as the end of one move and the start of another; it is settled
        // once.
        if (!settled.insert(path).second) continue;
        keepOtherSpellingsAside(ctx, path, "would then be read as a question's file");
    }
    // The copy is installed over the question file: the rename onto the name
    // replaces the spelling the lookup picks, so no other may be left to be
    // read as the board's questions.
    keepOtherSpellingsAside(ctx, questionFileName(ctx), "would then be read as the board's questions");
}

}  // namespace kwz
