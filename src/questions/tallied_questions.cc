/*
 * Joins each tally with the question's earlier number, so onQuestionKept must come before that
 * question's onQuestionTallied or oldNumber stays empty.
 */
#include "questions/tallied_questions.h"

namespace kwz {

void TalliedQuestions::onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) {
    oldNumbers_[newNumber] = oldNumber;
}

void TalliedQuestions::onQuestionTallied(const TallySummary& summary) {
    const auto old = oldNumbers_.find(summary.number);
    questions_.push_back({summary, old == oldNumbers_.end() ? std::nullopt : std::optional(old->second)});
}

}  // namespace kwz
