#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "questions/run_context.h"
#include "results/vote_blocks.h"

namespace kwz {

// The votes of one question's answers file, gathered in one pass.
struct VoteCounts {
    std::int64_t records = 0;           // voteCount: the 2-byte records scanned
    std::vector<std::int64_t> byValue;  // byValue[0]: empty slots; byValue[a]: votes for answer a

    // No records yet, a counter for the empty slots and each answer.
    static VoteCounts forAnswers(std::int32_t totalAnswers);

    std::int64_t notVoted() const { return byValue.empty() ? 0 : byValue[0]; }
    // Every slot that is not empty, whether or not its value names an answer.
    std::int64_t voters() const { return records - notVoted(); }
    std::int64_t votesFor(std::int64_t answer) const;
    // The slots that are not empty and name no answer (a negative value, or
    // one above the question's answers): voted, for no answer.
    std::int64_t outsideTheAnswers() const;
};

// Closes channel 31 and opens the question's answers file on it (created
// empty when missing); returns its record count, a trailing odd byte ignored.
std::int64_t openAnswersFile(RunContext& ctx, const std::string& numberText);

// Told the last record number done, now and then during a long scan.
using ScanProgress = std::function<void(std::int64_t record)>;

// Reads records 1 to voteCount of channel 31 once, front to back, in blocks,
// and counts the empty slots and the votes for answers 1 to totalAnswers.
// Records the file no longer holds count as empty, as a record read past the
// end gives zeros. progress is told after every block that is not the last.
VoteCounts countVotes(RunContext& ctx, std::int64_t voteCount, std::int32_t totalAnswers, const ScanProgress& progress);

// A count as the door's signed 32-bit field; RunError 6 when it does not fit.
std::int32_t countForDoor(std::int64_t count);

}  // namespace kwz
