#pragma once

#include <cstdint>
#include <string>

#include "questions/run_context.h"

namespace kwz {

inline constexpr int kUserRecordLength = 1048;
inline constexpr int kAuthorNameWidth = 40;

// Opens the board's user file on channel 9 for reading and writing (created
// empty when missing, no lesser access tried) and returns its record count.
// Channel 9 stays open for readAuthorName.
std::int64_t countUsers(RunContext& ctx);

// Reads user record `enteredBy` into ctx.userRecord, closes channel 9 and
// returns the record's first 40 bytes unchanged. A record past the end of
// the file reads as zeros; a number below 1 ends the run (63).
std::string readAuthorName(RunContext& ctx, std::int64_t enteredBy);

}  // namespace kwz
