/*
 * Stores a question's vote counts as fixed-length records numbered by answer, on a channel that
 * has to stay open from openVoteCountFile to closeVoteCountFile while writeAnswerCount runs.
 */
#include "results/vote_count_file.h"

#include <array>

#include "format/number_text.h"
#include "questions/board_file_names.h"
#include "questions/store_channels.h"

namespace kwz {

namespace {
constexpr int kCountLength = 4;
}  // namespace

void openVoteCountFile(RunContext& ctx, const std::string& numberText) {
    ctx.files.openRecord(voteCountFileName(ctx, trimText(numberText)), kVoteCountChannel, kCountLength,
                         Access::Default);
}

void closeVoteCountFile(RunContext& ctx) { ctx.files.closeChannel(kVoteCountChannel); }

void writeAnswerCount(RunContext& ctx, std::int32_t answer, std::int32_t answerVotes) {
    // Unsigned shifts give the same byte order on every host: 300 votes (0x12C) become 2C 01 00
    // 00.
    const auto bits = static_cast<std::uint32_t>(answerVotes);
    const std::array<std::uint8_t, kCountLength> record{
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16),
        static_cast<std::uint8_t>(bits >> 24)};
    ctx.files.writeRecord(kVoteCountChannel, answer, record);
}

}  // namespace kwz
