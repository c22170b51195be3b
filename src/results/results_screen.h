#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/output_item.h"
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

// writeAnswerLine for every answer of a question, with one set of items
// (and one text buffer) for all of its lines.
class AnswerLineWriter {
public:
    explicit AnswerLineWriter(RunContext& ctx);

    void write(std::int32_t answerVotes, float answerPercent, std::string_view answerText);

private:
    static constexpr std::size_t kVotesItem = 1, kPercentItem = 3, kTextItem = 4;
    RunContext& ctx_;
    std::array<OutputValue, 6> items_;
};

}  // namespace kwz
