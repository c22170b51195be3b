#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "questions/run_context.h"

namespace kwz {

// Byte 3 and a character: a colour selection the board's terminal interprets.
std::string colourCode(char selector);

// Field layouts of the not-voted line (72 columns) and the answer lines (77).
extern const std::string notVotedTemplate;
extern const std::string answerTemplate;
inline constexpr std::string_view kRuleLine =
    "----- ------- --- ---------------------------------------------------------";

// Closes channel 33 and opens the question's results display on it for
// writing: created when missing, emptied when present.
void openResultsScreen(RunContext& ctx, const std::string& numberText);

// Lines 1 to 4: date and author, the question, an empty line. authorName
// is written with all its 40 bytes, the date as stored, the question trimmed.
void writeResultsHeader(RunContext& ctx, const std::string& authorName);

// The not-voted line and the rule line under it.
void writeNotVotedLines(RunContext& ctx, std::int32_t notVotedCount, float notVotedPercent);

// One answer line: votes, percentage and the answer's text.
void writeAnswerLine(RunContext& ctx, std::int32_t answerVotes, float answerPercent, const std::string& answerText);

}  // namespace kwz
