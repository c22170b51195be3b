#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "questions/tallied_questions.h"

namespace kwz {

// --csv: the tallied questions as comma-separated values (RFC 4180: CRLF
// line ends, a header row, a field in quotes when it holds a comma, a
// quote or a line break). One row per question: new number, old number,
// date, question, answers, votes, not voted, users. The answers' texts and
// their votes are one field each, an answer a line, so the two line up.
// Texts are the door's code page 437 decoded to UTF-8, spaces trimmed.
std::string resultsCsv(const std::vector<TalliedQuestion>& questions);

// One field as written: a text a spreadsheet would take for a formula
// (starting with =, +, - or @) behind a ', so that opening the file never
// runs what a caller typed into a question; quoted when it must be.
std::string csvField(std::string_view text);

}  // namespace kwz
