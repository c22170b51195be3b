/*
 * Translates the directories a journal names into the data and display directories of the present
 * run. The leaves of the plan's discards and moves show what each directory holds, and that picks
 * its counterpart. The answer keeps the order of the plan's directories, so the indexes in its
 * FileRefs stay good when the list is swapped in.
 */
#include "questions/journal_directories.h"

#include <set>

#include "files/dos_name.h"
#include "format/run_error.h"
#include "questions/question_files.h"

namespace kwz {

namespace {

struct Roles {
    bool answers = false;
    bool menus = false;
    bool other = false;
};

// The kind whose name form the leaf has; the longest prefix wins, so that
// KWZVANSR.MNU is an answers file and not an answer menu.
const QuestionFileRow* rowOfLeaf(const std::string& leaf) {
    const QuestionFileRow* found = nullptr;
    for (const auto kind : kRenumberedKinds) {
        const auto& row = rowOf(kind);
        if (!leaf.starts_with(row.prefix) || !leaf.ends_with(row.suffix)) continue;
        if (!found || row.prefix.size() > found->prefix.size()) found = &row;
    }
    return found;
}

void addRole(Roles& roles, const std::string& leaf) {
    const auto* row = rowOfLeaf(leaf);
    if (!row) {
        roles.other = true;
    } else if (row->directory == FileDirectory::Data) {
        roles.answers = true;
    } else {
        roles.menus = true;
    }
}

std::vector<Roles> rolesOf(const CompactionPlan& plan) {
    std::vector<Roles> roles(plan.directories.size());
    // Both ends of a move count, so a directory that only receives files has a role too.
    auto add = [&](const FileRef& f) { addRole(roles.at(f.directory), f.leaf); };
    for (const auto& f : plan.discards) add(f);
    for (const auto& m : plan.moves) {
        add(m.from);
        add(m.to);
    }
    return roles;
}

std::optional<std::string> standsFor(const RunContext& ctx, const std::string& directory, const Roles& roles) {
    if (sameDirectory(ctx, directory, ctx.dataDir) || sameDirectory(ctx, directory, ctx.menuDir)) return directory;
    if (roles.other || (!roles.answers && !roles.menus)) return std::nullopt;
    if (roles.answers && roles.menus) {
        // One old directory cannot be split between two, so a mixed one has a counterpart only
        // where the run keeps both kinds together.
        if (!sameDirectory(ctx, ctx.dataDir, ctx.menuDir)) return std::nullopt;
        return ctx.dataDir;
    }
    return roles.answers ? ctx.dataDir : ctx.menuDir;
}

// The host directory a prefix names; none where it names none on this host.
std::optional<std::string> hostDirectoryOf(const RunContext& ctx, const std::string& prefix) {
    try {
        return ctx.files.resolve(prefix + "KWZVOTE.QTN").hostDir;
    } catch (const RunError&) {
        return std::nullopt;
    }
}

}  // namespace

bool sameDirectory(const RunContext& ctx, const std::string& a, const std::string& b) {
    if (toDosUpper(a) == toDosUpper(b)) return true;
    const auto hostA = hostDirectoryOf(ctx, a);
    // Without the test of hostA, two prefixes that both fail to resolve would compare equal as
    // empty optionals.
    return hostA && hostA == hostDirectoryOf(ctx, b);
}

std::optional<std::vector<std::string>> runDirectoriesFor(const RunContext& ctx, const CompactionPlan& plan) {
    const auto roles = rolesOf(plan);
    std::vector<std::string> out;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < plan.directories.size(); ++i) {
        auto directory = standsFor(ctx, plan.directories[i], roles[i]);
        // Two journal directories ending up as one could give different files the same path, so a
        // second claim on a spelling fails the whole match.
        if (!directory || !taken.insert(toDosUpper(*directory)).second) return std::nullopt;
        out.push_back(std::move(*directory));
    }
    return out;
}

}  // namespace kwz
