#include "questions/compaction_plan.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kwz {

namespace {

// Follows the question-by-question renumbering on names only: which
// original file each touched name holds at the end (nothing when deleted).
class RenumberingModel {
public:
    void remove(const std::string& name) { slot(name) = std::nullopt; }

    void move(const std::string& from, const std::string& to) {
        if (from == to) return;  // one file under both names: it already is where it belongs
        auto content = current(from);
        slot(to) = content;
        slot(from) = std::nullopt;
    }

    const std::vector<std::string>& touched() const { return touched_; }
    const std::optional<std::string>& finalContent(const std::string& name) const { return slots_.at(name); }

private:
    std::optional<std::string> current(const std::string& name) {
        auto it = slots_.find(name);
        return it == slots_.end() ? std::optional<std::string>(name) : it->second;
    }
    std::optional<std::string>& slot(const std::string& name) {
        auto [it, inserted] = slots_.try_emplace(name, name);
        if (inserted) touched_.push_back(name);
        return it->second;
    }

    std::unordered_map<std::string, std::optional<std::string>> slots_;
    std::vector<std::string> touched_;
};

class FileTable {
public:
    explicit FileTable(CompactionPlan& plan) : plan_(plan) {}

    FileRef refOf(const std::string& fullForm) {
        auto cut = fullForm.find_last_of('\\') + 1;  // npos + 1 is 0: no directory part
        auto directory = fullForm.substr(0, cut);
        auto [it, inserted] = indices_.try_emplace(directory, static_cast<std::uint32_t>(plan_.directories.size()));
        if (inserted) plan_.directories.push_back(directory);
        return FileRef{it->second, fullForm.substr(cut)};
    }

private:
    CompactionPlan& plan_;
    std::unordered_map<std::string, std::uint32_t> indices_;
};

void renumberByQuestion(const std::vector<bool>& deleted, const FullFormOf& fullFormOf, RenumberingModel& model) {
    std::int32_t newNumber = 0;
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        auto oldNumber = static_cast<std::int32_t>(i + 1);
        if (deleted[i]) {
            for (auto kind : kRenumberedKinds) model.remove(fullFormOf(kind, oldNumber));
            continue;
        }
        if (++newNumber == oldNumber) continue;
        for (auto kind : kRenumberedKinds) {
            auto target = fullFormOf(kind, newNumber);
            model.move(fullFormOf(kind, oldNumber), target);
        }
    }
}

}  // namespace

CompactionPlan planCompaction(const std::vector<bool>& deleted, const FullFormOf& fullFormOf) {
    CompactionPlan plan;
    plan.oldCount = static_cast<std::int32_t>(deleted.size());
    for (bool d : deleted) plan.newCount += d ? 0 : 1;

    RenumberingModel model;
    renumberByQuestion(deleted, fullFormOf, model);

    FileTable table(plan);
    std::unordered_set<std::string> kept;
    for (const auto& name : model.touched()) {
        const auto& content = model.finalContent(name);
        if (!content) continue;
        kept.insert(*content);
        if (*content != name) plan.moves.push_back({table.refOf(*content), table.refOf(name)});
    }
    for (const auto& name : model.touched()) {
        if (!kept.contains(name)) plan.discards.push_back(table.refOf(name));
    }
    return plan;
}

}  // namespace kwz
