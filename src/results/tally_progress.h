#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "format/console.h"
#include "questions/question_record.h"

namespace kwz {

// The tally's progress lines for one question, laid out once, so that each
// answer and each record shown only puts its own number in.
class TallyProgress {
public:
    TallyProgress(Console& console, const std::string& numberText, const QuestionRecord& question);

    // Rows 2 and 3: the question with its date, and the answer being worked
    // on. Leaves the cursor at row 4, column 1.
    void showAnswer(std::int16_t answer);
    // Row 4: the answers-file record (user slot) reached. Leaves the cursor at row 5, column 1.
    void showRecord(std::int64_t record);

private:
    // A line this object wrote on one row alone, and that row as the write
    // left it: the same line written over that row again would change
    // nothing but the cursor, so while the row stays so it is not rewritten.
    struct ShownLine {
        int row = 0;  // 0: none to rely on
        std::string rowAfter;
    };
    template <std::size_t N>
    void show(const std::array<OutputItem, N>& line, int row, ShownLine* shown);
    void showAnswerLine();

    Console& console_;
    std::array<OutputItem, 4> questionLine_;
    std::array<OutputItem, 4> answerLine_;
    std::array<OutputItem, 2> recordLine_;
    ShownLine questionShown_;
    ShownLine recordShown_;
    // The answer line as written last, and the column its number began at:
    // while its row stays so, the next answer writes only its own number.
    ShownLine answerShown_;
    int answerNumberColumn_ = 0;
    std::int64_t recordShownNumber_ = -1;
};

}  // namespace kwz
