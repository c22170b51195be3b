/*
 * Works out which files to delete and rename by replaying the renumbering on names alone and
 * keeping the net result. Renumbering walks the questions in ascending order, asks Ownership
 * whether a step would cost another kept question its file, and enters the permitted steps in
 * RenumberingModel. planCompaction then reads the model's final state back as moves and discards,
 * with FileTable storing each directory once. The disk is reached only through PlanNames, whose
 * exceptions pass straight out of the planning.
 */
#include "questions/compaction_plan.h"

#include <functional>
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

    // The source is emptied last, so a move of a name onto itself would lose the file; moveFile
    // returns early in that case.
    void move(const std::string& from, const std::string& to) {
        auto content = current(from);
        slot(to) = content;
        slot(from) = std::nullopt;
    }

    // The original file the name holds now (the name itself until it is touched).
    std::optional<std::string> current(const std::string& name) const {
        auto it = slots_.find(name);
        return it == slots_.end() ? std::optional<std::string>(name) : it->second;
    }
    const std::vector<std::string>& touched() const { return touched_; }
    // Only for names from touched(); at() throws for others.
    const std::optional<std::string>& finalContent(const std::string& name) const { return slots_.at(name); }

private:
    // A name starts out holding its own file. touched_ records the order of first use, which gives
    // the plan a fixed order that the hash map could not.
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
        // The index offered is the next free one and is taken only when the directory is new.
        auto [it, inserted] = indices_.try_emplace(directory, static_cast<std::uint32_t>(plan_.directories.size()));
        if (inserted) plan_.directories.push_back(directory);
        return FileRef{it->second, fullForm.substr(cut)};
    }

private:
    CompactionPlan& plan_;
    std::unordered_map<std::string, std::uint32_t> indices_;
};

// Below 1000 every number names files of its own; above, the answers
// file's three-digit extension makes several numbers name one file.
constexpr std::int32_t kLastUnsharedNumber = 999;

// Which kept questions own each original file (their old number names it),
// and whether a step would lose one of them its file.
class Ownership {
public:
    Ownership(const std::vector<bool>& deleted, const std::vector<std::int32_t>& newNumberOf, PlanNames& names)
        : newNumberOf_(newNumberOf), names_(names) {
        // Up to 999 questions owners_ stays empty, so no step is refused and no extra names are
        // formed.
        if (deleted.size() <= static_cast<std::size_t>(kLastUnsharedNumber)) return;
        for (auto kind : kRenumberedKinds) {
            for (std::size_t i = 0; i < deleted.size(); ++i) {
                if (deleted[i]) continue;
                auto oldNumber = static_cast<std::int32_t>(i + 1);
                names_.atQuestion(oldNumber);
                // With 1500 questions all kept, the answers file of 123 gets the owners 123 and
                // 1230 to 1239.
                owners_[names_.fullFormOf(kind, oldNumber)].push_back(oldNumber);
            }
        }
    }

    // The kept questions but `self` whose file `content` is: deleting or overwriting it loses it them.
    std::vector<std::int32_t> losing(const std::optional<std::string>& content, std::int32_t self) const {
        return losers(content, self, nullptr);
    }
    // The same for moving it onto `to`: only those that want it elsewhere lose it.
    std::vector<std::int32_t> losingByMove(QuestionFileKind kind, const std::optional<std::string>& content,
                                           std::int32_t self, const std::string& to) const {
        // Say only question 5 is deleted and the answers file .123 is to move to .122 for question
        // 123. Question 1230 becomes 1229, which also names .122, so it is unharmed; 1231 becomes
        // 1230, still names .123, and is reported as losing it.
        const std::function<bool(std::int32_t)> wantsItThere = [&](std::int32_t owner) {
            return names_.fullFormOf(kind, newNumberOf_[static_cast<std::size_t>(owner - 1)]) == to;
        };
        return losers(content, self, &wantsItThere);
    }

private:
    std::vector<std::int32_t> losers(const std::optional<std::string>& content, std::int32_t self,
                                     const std::function<bool(std::int32_t)>* unharmed) const {
        std::vector<std::int32_t> out;
        // A name whose file was deleted or moved away holds nothing that could be lost.
        if (!content) return out;
        auto it = owners_.find(*content);
        if (it == owners_.end()) return out;
        for (auto owner : it->second) {
            if (owner != self && !(unharmed && (*unharmed)(owner))) out.push_back(owner);
        }
        return out;
    }

    const std::vector<std::int32_t>& newNumberOf_;
    PlanNames& names_;
    std::unordered_map<std::string, std::vector<std::int32_t>> owners_;
};

// With the second of three questions deleted the result is 1, 0, 2; the 0 marks a deleted
// question.
std::vector<std::int32_t> newNumbersOf(const std::vector<bool>& deleted) {
    std::vector<std::int32_t> out(deleted.size(), 0);
    std::int32_t newNumber = 0;
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        if (!deleted[i]) out[i] = ++newNumber;
    }
    return out;
}

class Renumbering {
public:
    // With more than 999 questions, building ownership_ already forms names, so a name's failure
    // can surface here, before byQuestion runs.
    Renumbering(const std::vector<bool>& deleted, PlanNames& names, RenumberingModel& model)
        : deleted_(deleted), newNumberOf_(newNumbersOf(deleted)), names_(names), model_(model),
          ownership_(deleted, newNumberOf_, names) {}

    void byQuestion() {
        // Ascending order matters: a new number is never above the old one, so a target's own file
        // has normally been moved or removed by an earlier step. Kept questions before the first
        // deleted one keep their numbers and are skipped.
        for (std::size_t i = 0; i < deleted_.size(); ++i) {
            auto oldNumber = static_cast<std::int32_t>(i + 1);
            if (deleted_[i]) {
                names_.atQuestion(oldNumber);
                for (auto kind : kRenumberedKinds) removeFile(kind, oldNumber);
            } else if (newNumberOf_[i] != oldNumber) {
                names_.atQuestion(oldNumber);
                for (auto kind : kRenumberedKinds) moveFile(kind, oldNumber, newNumberOf_[i]);
            }
        }
    }

private:
    void removeFile(QuestionFileKind kind, std::int32_t oldNumber) {
        auto name = names_.fullFormOf(kind, oldNumber);
        // Owners are looked up by the original file the name holds at this point, since earlier
        // steps may have changed what is under it.
        auto losers = ownership_.losing(model_.current(name), oldNumber);
        if (!losers.empty()) {
            names_.sharedFileKept({kind, oldNumber, 0, name, {}, std::move(losers)});
            return;
        }
        names_.willTouch(name);
        model_.remove(name);
    }

    void moveFile(QuestionFileKind kind, std::int32_t oldNumber, std::int32_t newNumber) {
        auto to = names_.fullFormOf(kind, newNumber);
        auto from = names_.fullFormOf(kind, oldNumber);
        if (from == to) return;  // one file under both names: it already is where it belongs
        auto losers = ownership_.losingByMove(kind, model_.current(from), oldNumber, to);
        // A move can do harm in two ways, by taking the source from its other owners and by
        // overwriting what the target holds. Either one leaves the whole step out, and both groups
        // are reported together.
        auto overwritten = ownership_.losing(model_.current(to), oldNumber);
        losers.insert(losers.end(), overwritten.begin(), overwritten.end());
        if (!losers.empty()) {
            names_.sharedFileKept({kind, oldNumber, newNumber, from, to, std::move(losers)});
            return;
        }
        // Both ends are probed before the model changes; a failure throws and no plan is returned.
        names_.willTouch(to);
        names_.willTouch(from);
        model_.move(from, to);
    }

    const std::vector<bool>& deleted_;
    const std::vector<std::int32_t> newNumberOf_;
    PlanNames& names_;
    RenumberingModel& model_;
    Ownership ownership_;
};

// The planner's questions answered by a plain function.
class FunctionNames : public PlanNames {
public:
    explicit FunctionNames(const FullFormOf& f) : f_(f) {}
    std::string fullFormOf(QuestionFileKind kind, std::int32_t number) override { return f_(kind, number); }

private:
    const FullFormOf& f_;
};

}  // namespace

// Fills in the counts, the removed numbers and the file steps. Both digests stay 0, as the
// deletion marks alone cannot give them.
CompactionPlan planCompaction(const std::vector<bool>& deleted, PlanNames& names) {
    CompactionPlan plan;
    plan.oldCount = static_cast<std::int32_t>(deleted.size());
    plan.removed.emplace();
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        if (deleted[i]) plan.removed->push_back(static_cast<std::int32_t>(i + 1));
    }
    plan.newCount = plan.oldCount - static_cast<std::int32_t>(plan.removed->size());

    RenumberingModel model;
    Renumbering(deleted, names, model).byQuestion();

    FileTable table(plan);
    std::unordered_set<std::string> kept;
    // Take four questions with 2 deleted, for one kind of file. The model ends with name 2 holding
    // file 3, name 3 holding file 4 and name 4 empty, giving the moves 3 to 2 and 4 to 3. Sources
    // are original names, so one move's target can be another's source.
    for (const auto& name : model.touched()) {
        const auto& content = model.finalContent(name);
        if (!content) continue;
        kept.insert(*content);
        // A file that ended under its own name needs no move, but it is in kept, so it is not
        // discarded either.
        if (*content != name) plan.moves.push_back({table.refOf(*content), table.refOf(name)});
    }
    for (const auto& name : model.touched()) {
        // Tests whether the name's original file survives anywhere, not whether the name is empty.
        // In the same example name 4 is empty but its file lives on as 3, so only file 2 is
        // discarded.
        if (!kept.contains(name)) plan.discards.push_back(table.refOf(name));
    }
    return plan;
}

// The other PlanNames hooks keep their empty defaults here: nothing is probed, and steps left out
// for a shared file go unreported.
CompactionPlan planCompaction(const std::vector<bool>& deleted, const FullFormOf& fullFormOf) {
    FunctionNames names(fullFormOf);
    return planCompaction(deleted, names);
}

}  // namespace kwz
