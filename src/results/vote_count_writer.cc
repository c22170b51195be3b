#include "results/vote_count_writer.h"

#include <algorithm>
#include <limits>

#include "files/tally_channels.h"
#include "format/run_error.h"
#include "questions/store_channels.h"
#include "results/vote_count_file.h"

namespace kwz {

namespace {

constexpr std::int64_t kRecordLength = 4;
constexpr std::int64_t kMaxAnswers = std::numeric_limits<std::int16_t>::max();

void appendRecord(std::vector<std::uint8_t>& records, std::int32_t votes) {
    const auto bits = static_cast<std::uint32_t>(votes);
    for (int shift = 0; shift < 32; shift += 8) records.push_back(static_cast<std::uint8_t>(bits >> shift));
}

}  // namespace

VoteCountWriter::VoteCountWriter(RunContext& ctx, const VoteCounts& counts, std::int32_t totalAnswers) : ctx_(ctx) {
    // A count too large for the door's field ends the run at its own answer:
    // the one request stops before it.
    const std::int64_t answers = std::min<std::int64_t>(totalAnswers, kMaxAnswers);
    records_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(answers, 0) * kRecordLength));
    for (std::int64_t answer = 1; answer <= answers; ++answer) {
        const std::int64_t votes = counts.votesFor(answer);
        if (votes > std::numeric_limits<std::int32_t>::max()) break;
        appendRecord(records_, static_cast<std::int32_t>(votes));
    }
}

void VoteCountWriter::write(std::int32_t answer, std::int32_t answerVotes) {
    if (answer == 1 && records_.size() > static_cast<std::size_t>(kRecordLength)) storeAll();
    if (answer > stored_) writeAnswerCount(ctx_, answer, answerVotes);
    written_ = answer;
}

void VoteCountWriter::storeAll() {
    // Only this run writes vote-count files (the door reads them), so one its
    // own open made empty is empty still: no need to ask the host.
    if (!TallyChannels(ctx_.files).madeEmpty(kVoteCountChannel)) {
        const auto length = TallyChannels(ctx_.files).lengthOf(kVoteCountChannel);
        if (!length || *length != 0) return;
    }
    const std::size_t bytes = TallyChannels(ctx_.files).writeRecords(kVoteCountChannel, 1, records_);
    stored_ = static_cast<std::int64_t>(bytes) / kRecordLength;
    // A part of a record stands only once that record's own write has come.
    if (bytes % kRecordLength != 0) TallyChannels(ctx_.files).truncateRecords(kVoteCountChannel, stored_);
}

void VoteCountWriter::rewind() noexcept {
    if (written_ >= stored_) return;
    try {
        TallyChannels(ctx_.files).truncateRecords(kVoteCountChannel, written_);
    } catch (const RunError&) {
        // The run is ending on the failure that brought it here.
    }
}

}  // namespace kwz
