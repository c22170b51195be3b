#include "questions/journal_replan.h"

#include <map>

#include "files/dos_name.h"
#include "questions/compaction_board_names.h"

namespace kwz {

namespace {

// Below 1000 every number names files of its own.
constexpr std::int32_t kLastUnsharedNumber = 999;

std::string leafOf(const std::string& fullForm) { return fullForm.substr(fullForm.find_last_of('\\') + 1); }

std::uint32_t directoryIndex(CompactionPlan& plan, const std::string& prefix) {
    for (std::size_t i = 0; i < plan.directories.size(); ++i) {
        if (toDosUpper(plan.directories[i]) == toDosUpper(prefix)) return static_cast<std::uint32_t>(i);
    }
    plan.directories.push_back(prefix);
    return static_cast<std::uint32_t>(plan.directories.size() - 1);
}

// Which numbers name each file, where numbers above 999 make some share one.
class SharedNames {
public:
    SharedNames(RunContext& ctx, std::int32_t lastNumber) {
        if (lastNumber <= kLastUnsharedNumber) return;
        for (auto kind : kRenumberedKinds) {
            for (std::int32_t n = 1; n <= lastNumber; ++n) {
                numbers_[ctx.files.resolve(runNameOf(ctx, kind, n)).fullForm].push_back(n);
            }
        }
    }
    // A number other than those given whose file this is too; 0 when none.
    std::int32_t otherOwner(const std::string& fullForm, std::int32_t a, std::int32_t b) const {
        auto it = numbers_.find(fullForm);
        if (it == numbers_.end()) return 0;
        for (auto n : it->second) {
            if (n != a && n != b) return n;
        }
        return 0;
    }

private:
    std::map<std::string, std::vector<std::int32_t>> numbers_;
};

// The planner's names without the run's probes and warnings: a look at a journal changes and says nothing.
class QuietBoardNames final : public CompactionBoardNames {
public:
    using CompactionBoardNames::CompactionBoardNames;
    void atQuestion(std::int32_t /*oldNumber*/) override {}
    void willTouch(const std::string& /*fullForm*/) override {}
    void sharedFileKept(const SharedFileKept& /*step*/) override {}
};

std::string directoryFullForm(RunContext& ctx, const std::string& prefix) {
    const auto full = ctx.files.resolve(prefix + "KWZVOTE.QTN").fullForm;  // any name inside stands for it
    return full.substr(0, full.find_last_of('\\') + 1);
}

std::vector<std::string> stepsOf(RunContext& ctx, const CompactionPlan& plan) {
    std::vector<std::string> directories;
    for (const auto& d : plan.directories) directories.push_back(directoryFullForm(ctx, d));
    auto path = [&](const FileRef& f) { return directories.at(f.directory) + f.leaf; };
    std::vector<std::string> out;
    for (const auto& f : plan.discards) out.push_back("delete " + path(f));
    for (const auto& m : plan.moves) out.push_back("move " + path(m.from) + " to " + path(m.to));
    return out;
}

}  // namespace

std::optional<CarriedQuestionBlocked> carryAddedQuestions(RunContext& ctx, CompactionPlan& plan, std::int32_t added) {
    const SharedNames shared(ctx, plan.oldCount + added);
    std::optional<CarriedQuestionBlocked> blocked;
    for (std::int32_t k = 1; k <= added; ++k) {
        const auto oldNumber = plan.oldCount + k, newNumber = plan.newCount + k;
        CarriedQuestionBlocked question{oldNumber, newNumber, {}, 0};
        for (auto kind : kRenumberedKinds) {
            const auto from = ctx.files.resolve(runNameOf(ctx, kind, oldNumber)).fullForm;
            const auto to = ctx.files.resolve(runNameOf(ctx, kind, newNumber)).fullForm;
            question.files.push_back(from);
            if (!question.otherQuestion) question.otherQuestion = shared.otherOwner(from, oldNumber, newNumber);
            if (!question.otherQuestion) question.otherQuestion = shared.otherOwner(to, oldNumber, newNumber);
            if (from == to) continue;
            const auto directory = directoryIndex(plan, prefixOf(ctx, kind));
            plan.moves.push_back({{directory, leafOf(from)}, {directory, leafOf(to)}});
        }
        if (question.otherQuestion && !blocked) blocked = std::move(question);
    }
    plan.oldCount += added;
    plan.newCount += added;
    plan.carried += added;
    return blocked;
}

bool journalFollowsFrom(RunContext& ctx, const CompactionPlan& journal, const std::vector<bool>& deleted) {
    QuietBoardNames names(ctx);
    auto plan = planCompaction(deleted, names);
    names.nameDirectoriesAsTheRunDoes(plan);
    const auto ownMoves = plan.moves.size();
    (void)carryAddedQuestions(ctx, plan, journal.carried);  // a journal is extended only where nothing blocks it
    // Set-aside moves are skipped only by an extension made after the plan's own were all set aside.
    if (journal.firstSetAside > 0 && (journal.carried == 0 || journal.firstSetAside < ownMoves)) return false;
    if (journal.oldCount != plan.oldCount || journal.newCount != plan.newCount) return false;
    if (journal.removed && *journal.removed != *plan.removed) return false;
    return stepsOf(ctx, journal) == stepsOf(ctx, plan);
}

}  // namespace kwz
