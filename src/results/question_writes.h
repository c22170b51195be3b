#pragma once

#include <cstdint>
#include <optional>

#include "questions/run_context.h"
#include "results/answer_scan.h"
#include "results/deferred_display.h"
#include "results/vote_count_writer.h"

namespace kwz {

// Both files a question's tally writes: its results display (channel 33,
// held back block by block, see DeferredDisplay) and its vote-count file
// (channel 34, see VoteCountWriter), told each step of the door's loop over
// the answers as it is done. They keep one rule: the run ends where the
// door's own one-by-one writes would have ended it. A held block that
// cannot be stored ends the question as at the answer that filled it, and
// so wins over any later failure; the vote-count file is then cut back to
// the records written by that point.
class QuestionWrites {
public:
    // Before the display's first line.
    explicit QuestionWrites(RunContext& ctx) : ctx_(ctx), display_(ctx) {}

    void headerWritten();
    // Answer 1's turn, once the answers file has been counted.
    void votesCounted(const VoteCounts& counts, std::int32_t totalAnswers);
    void notVotedLinesWritten();
    // Writes the answer's record of the vote-count file.
    void writeAnswerCount(std::int32_t answer, std::int32_t votes);
    void answerLineWritten();
    void allAnswersWritten();

    // From the handler of whatever ended the question early: throws the
    // failure that stands, the vote-count file cut back to match it.
    [[noreturn]] void endedEarly();

private:
    std::int64_t countsWritten() const { return counts_ ? counts_->written() : 0; }
    // A store of the display that failed: its error ends the question.
    void failIf(std::optional<DeferredDisplay::Failure> failure);
    void rewindCounts() noexcept;

    RunContext& ctx_;
    DeferredDisplay display_;
    std::optional<VoteCountWriter> counts_;
    bool displayFailed_ = false;
};

}  // namespace kwz
