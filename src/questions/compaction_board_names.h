#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "questions/compaction_plan.h"
#include "questions/run_context.h"

namespace kwz {

// The planner's questions answered by the board itself, through the run's
// own names. A failure met while planning (a missing directory, a name too
// long, a directory or link where a file is expected) ends the run before
// the journal is written, with row 1 showing the record where the
// one-by-one renumbering would have met it.
class CompactionBoardNames : public PlanNames {
public:
    explicit CompactionBoardNames(RunContext& ctx) : ctx_(ctx) {}

    std::string fullFormOf(QuestionFileKind kind, std::int32_t number) override;
    void atQuestion(std::int32_t oldNumber) override { question_ = oldNumber; }
    void willTouch(const std::string& fullForm) override;
    void sharedFileKept(const SharedFileKept& step) override;

    // Puts back the directory names the run formed in place of their full
    // forms: the full form of a host working directory with long names does
    // not resolve back through the 8.3 rule.
    void nameDirectoriesAsTheRunDoes(CompactionPlan& plan) const;

private:
    [[noreturn]] void failHere(const RunError& error) const;
    bool exists(const std::string& fullForm);

    RunContext& ctx_;
    std::int32_t question_ = 0;
    std::map<std::string, std::string> runNameOf_;  // full form -> name as the run formed it
    std::map<std::string, std::string> prefixOf_;   // directory full form -> dataDir or menuDir
    std::set<std::string> checked_;
};

}  // namespace kwz
