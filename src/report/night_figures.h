#pragma once

#include <cstdint>
#include <string_view>

#include "questions/run_observer.h"

namespace kwz {

// The night's figures as the run goes: questions tallied, the votes they
// hold, warnings given.
class NightFigures : public RunObserver {
public:
    void onWarning(std::string_view /*code*/, std::string_view /*text*/) override { ++warnings; }
    void onQuestionTallied(const TallySummary& summary) override {
        ++questions;
        for (const auto& answer : summary.answers) votes += answer.votes;
    }

    std::int64_t questions = 0;
    std::int64_t votes = 0;
    std::int64_t warnings = 0;
};

}  // namespace kwz
