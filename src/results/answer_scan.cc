/*
 * Opens a question's answers file and tallies its 2-byte records into one counter per answer
 * value. The file must be opened first: the record count openAnswersFile returns is the voteCount
 * that countVotes scans on the same channel. Values with no counter add to records alone, which is
 * how outsideTheAnswers finds them later. A finished count is narrowed to 32 bits by countForDoor.
 */
#include "results/answer_scan.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <span>

#include "format/error_codes.h"
#include "format/number_text.h"
#include "format/run_error.h"
#include "questions/question_store.h"
#include "results/slot_histogram.h"

namespace kwz {

namespace {

constexpr std::int64_t kRecordLength = 2;
// Answer numbers are 16-bit, so no vote can name an answer above this.
constexpr std::int32_t kHighestAnswer = std::numeric_limits<std::int16_t>::max();

std::size_t counterSlots(std::int32_t totalAnswers) {
    // Slot 0 is for the empty slots, hence the + 1: 3 answers give 4 counters, a negative total
    // gives 1, and 40000 is capped to give 32768.
    return static_cast<std::size_t>(std::clamp(totalAnswers, 0, kHighestAnswer)) + 1;
}

}  // namespace

VoteCounts VoteCounts::forAnswers(std::int32_t totalAnswers) {
    VoteCounts counts;
    counts.byValue.assign(counterSlots(totalAnswers), 0);
    return counts;
}

std::int64_t VoteCounts::votesFor(std::int64_t answer) const {
    // Answer 0 is turned away too, because byValue[0] counts the empty slots, not votes.
    if (answer < 1 || answer >= static_cast<std::int64_t>(byValue.size())) return 0;
    return byValue[static_cast<std::size_t>(answer)];
}

std::int64_t VoteCounts::outsideTheAnswers() const {
    // With 10 records, 4 of them empty and 5 for known answers, 1 is left over.
    return records - std::accumulate(byValue.begin(), byValue.end(), std::int64_t{0});
}

std::int64_t openAnswersFile(RunContext& ctx, const std::string& numberText) {
    closeAnswersFile(ctx);
    const std::string name = answersFileName(ctx, trimText(numberText));
    ctx.files.openRecord(name, kAnswersChannel, static_cast<int>(kRecordLength), Access::Default);
    const std::int64_t length = ctx.files.fileLength(kAnswersChannel);
    if (length % kRecordLength != 0) {
        ctx.observer.onWarning("answers-file-odd-length",
                               name + " is " + std::to_string(length) +
                                   " bytes, an odd length: its last byte is no vote and is not counted");
    }
    // Integer division drops the odd byte: 7 bytes are 3 records.
    return length / kRecordLength;
}

VoteCounts countVotes(RunContext& ctx, std::int64_t voteCount, std::int32_t totalAnswers,
                      const ScanProgress& progress) {
    VoteCounts counts = VoteCounts::forAnswers(totalAnswers);
    counts.records = std::max<std::int64_t>(voteCount, 0);
    forEachVoteBlock(ctx, counts.records, [&](std::span<const std::uint8_t> records, std::int64_t recordsRead) {
        countSlots(records, counts.byValue);
        // An empty progress function is allowed, and the last block is not reported.
        if (recordsRead < counts.records && progress) progress(recordsRead);
        return true;
    });
    return counts;
}

std::int32_t countForDoor(std::int64_t count) {
    if (count > std::numeric_limits<std::int32_t>::max())
        throw RunError(code::kOverflow, "count votes", {}, {}, "more than 2147483647 votes");
    return static_cast<std::int32_t>(count);
}

}  // namespace kwz
