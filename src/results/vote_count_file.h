#pragma once

#include <cstdint>
#include <string>

#include "questions/run_context.h"

namespace kwz {

// Opens the question's vote-count file on channel 34, 4-byte records
// (created empty when missing, opened unchanged when present).
void openVoteCountFile(RunContext& ctx, const std::string& numberText);
void closeVoteCountFile(RunContext& ctx);

// Record `answer` of channel 34: answerVotes as a little-endian 32-bit integer.
void writeAnswerCount(RunContext& ctx, std::int32_t answer, std::int32_t answerVotes);

}  // namespace kwz
