#pragma once

#include <cstdint>
#include <string>

#include "format/console.h"
#include "questions/question_record.h"

namespace kwz {

// Rows 2 and 3: the question with its date, and the answer being worked on.
// Leaves the cursor at row 4, column 1.
void showAnswerProgress(Console& console, const std::string& numberText, const QuestionRecord& question,
                        std::int16_t answer);

// Row 4: the answers-file record (user slot) reached. Leaves the cursor at row 5, column 1.
void showRecordProgress(Console& console, std::int64_t record);

}  // namespace kwz
