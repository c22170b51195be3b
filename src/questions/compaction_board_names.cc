/*
 * Answers the planner's questions from the disk: each name the run forms is resolved to its full
 * form, files a step will touch are probed, and a warning goes out when an existing shared file
 * has to stay. fullFormOf fills two maps that the other methods read with at(), so a full form
 * must have come from it before it is probed or its directory is named. A failed resolve or probe
 * first puts row 1 at the question set by atQuestion, then ends the planning.
 */
#include "questions/compaction_board_names.h"

#include "questions/compaction_progress.h"

namespace kwz {

namespace {

constexpr std::size_t kOwnersShown = 5;

std::string questionList(const std::vector<std::int32_t>& numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size() && i < kOwnersShown; ++i) {
        out += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    }
    // Seven owners give five numbers and " and 2 more".
    if (numbers.size() > kOwnersShown) out += " and " + std::to_string(numbers.size() - kOwnersShown) + " more";
    return out;
}

}  // namespace

std::string CompactionBoardNames::fullFormOf(QuestionFileKind kind, std::int32_t number) {
    const auto name = runNameOf(ctx_, kind, number);
    ResolvedName resolved;
    try {
        resolved = ctx_.files.resolve(name);
    } catch (const RunError& error) {
        failHere(error);
    }
    // emplace keeps the first entry, so when 123 and 1234 share an answers file, later probes use
    // whichever name was formed first.
    runNameOf_.emplace(resolved.fullForm, name);
    // Cut after the last backslash as the planner's directory table is, so that
    // nameDirectoriesAsTheRunDoes finds every entry.
    prefixOf_.emplace(resolved.fullForm.substr(0, resolved.fullForm.find_last_of('\\') + 1), prefixOf(ctx_, kind));
    return resolved.fullForm;
}

// The probe the step makes first: it fails here, before anything changed,
// on whatever the step would fail on.
void CompactionBoardNames::willTouch(const std::string& fullForm) {
    if (!checked_.insert(fullForm).second) return;
    try {
        (void)fileSizeProbe(ctx_.files, runNameOf_.at(fullForm));  // only a failure matters here
    } catch (const RunError& error) {
        failHere(error);
    }
}

bool CompactionBoardNames::exists(const std::string& fullForm) {
    return fileSizeProbe(ctx_.files, runNameOf_.at(fullForm)) > -1;
}

void CompactionBoardNames::sharedFileKept(const SharedFileKept& step) {
    // A deletion has an empty target, which has no entry in runNameOf_; testing for it first keeps
    // at() from throwing.
    const bool someFile = exists(step.file) || (!step.target.empty() && exists(step.target));
    if (!someFile) return;  // nothing on disk would have been lost
    std::string text;
    if (step.newNumber == 0) {
        text = step.file + " is kept although question " + std::to_string(step.question) +
               " is deleted: it is also the file of question " + questionList(step.owners);
    } else {
        text = step.file + " is not moved to " + step.target + " for question " + std::to_string(step.question) +
               " (now " + std::to_string(step.newNumber) + "): that would lose the file of question " +
               questionList(step.owners);
    }
    ctx_.observer.onWarning("shared-answers-file", text + " (numbers above 999 share answers files)");
}

void CompactionBoardNames::nameDirectoriesAsTheRunDoes(CompactionPlan& plan) const {
    for (auto& directory : plan.directories) directory = prefixOf_.at(directory);
}

void CompactionBoardNames::failHere(const RunError& error) const {
    // The scan left row 1 at the last record; the one-by-one rules meet the failure here.
    if (question_ > 0) showFirstPassProgress(ctx_.console, question_);
    throw error;
}

}  // namespace kwz
