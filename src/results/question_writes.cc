#include "results/question_writes.h"

namespace kwz {

void QuestionWrites::headerWritten() { failIf(display_.noteWritten(0)); }

void QuestionWrites::votesCounted(const VoteCounts& counts, std::int32_t totalAnswers) {
    counts_.emplace(ctx_, counts, totalAnswers);
}

void QuestionWrites::notVotedLinesWritten() { failIf(display_.noteWritten(countsWritten())); }

void QuestionWrites::writeAnswerCount(std::int32_t answer, std::int32_t votes) {
    // The blocks filled so far reach the disk before the other file is written, as they would have.
    if (counts_->writesFor(answer)) failIf(display_.storeFilled());
    counts_->write(answer, votes);
}

void QuestionWrites::answerLineWritten() { failIf(display_.noteWritten(countsWritten())); }

void QuestionWrites::allAnswersWritten() { failIf(display_.storeAll()); }

void QuestionWrites::failIf(std::optional<DeferredDisplay::Failure> failure) {
    if (!failure) return;
    displayFailed_ = true;
    if (counts_) counts_->keepOnly(failure->countRecords);
    throw failure->error;
}

void QuestionWrites::rewindCounts() noexcept {
    if (counts_) counts_->rewind();
}

void QuestionWrites::endedEarly() {
    try {
        throw;
    } catch (const RunError&) {
        // A block filled before this failure is stored first: if it cannot
        // be, the question ends as at the answer that filled it.
        const auto earlier = displayFailed_ ? std::nullopt : display_.storeFilled();
        if (earlier && counts_) counts_->keepOnly(earlier->countRecords);
        rewindCounts();
        if (earlier) throw earlier->error;
        throw;
    } catch (...) {
        rewindCounts();
        throw;
    }
}

}  // namespace kwz
