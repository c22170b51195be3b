#pragma once

#include <cstdint>
#include <vector>

#include "questions/run_context.h"
#include "results/answer_scan.h"

namespace kwz {

// The records of one question's vote-count file (channel 34, open), in as
// few writes as nothing on disk can tell from one write per answer. Every
// count is known once the answers file has been scanned, so the write of
// record 1 stores all of them in one request, and the later answers' writes
// find their records stored. Should the question end in a failure before the
// last answer's turn, rewind() cuts the file back to the records written in
// the one-per-answer order by then; so the one request is made only on a
// file that was empty at that point, where cutting back loses nothing.
// Where the disk takes fewer records, the answers past them are written one
// by one, as they come, and meet the full disk where that order meets it.
class VoteCountWriter {
public:
    VoteCountWriter(RunContext& ctx, const VoteCounts& counts, std::int32_t totalAnswers);

    // Record `answer` (1, 2, ... in turn) with answerVotes.
    void write(std::int32_t answer, std::int32_t answerVotes);
    // After a failure: the file as one write per answer would have left it.
    // Never fails itself (the failure that led here is the one reported).
    void rewind() noexcept;

private:
    void storeAll();

    RunContext& ctx_;
    std::vector<std::uint8_t> records_;  // answers 1 to n whose counts fit the door's field
    std::int64_t stored_ = 0;            // whole records the one request stored
    std::int64_t written_ = 0;           // answers whose write has come
};

}  // namespace kwz
