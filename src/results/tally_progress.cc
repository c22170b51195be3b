#include "results/tally_progress.h"

#include <limits>
#include <span>

#include "format/number_text.h"

namespace kwz {

namespace {

// The console form of a number (sign position, digits, one space), also for
// record numbers beyond 32 bits on a huge answers file.
OutputValue recordNumber(std::int64_t record) {
    if (record <= std::numeric_limits<std::int32_t>::max()) return static_cast<std::int32_t>(record);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the chained form in Release builds.
    std::string text(1, ' ');
    text += std::to_string(record);
    text += ' ';
    return text;
}

}  // namespace

TallyProgress::TallyProgress(Console& console, const std::string& numberText, const QuestionRecord& question)
    : console_(console), questionLine_{{{"Working On Que: ", Mark::None},
                                        {numberText, Mark::NextZone},
                                        {"Date Entered: ", Mark::None},
                                        {trimText(question.dateEntered()), Mark::LineEnd}}},
      answerLine_{{{"Total Num. Ans: ", Mark::None},
                   {trimText(numberToText(question.totalAnswers())), Mark::NextZone},
                   {"Working On: ", Mark::None},
                   {std::int16_t{0}, Mark::LineEnd}}},
      recordLine_{{{"Fixing User Record: ", Mark::None}, {std::int32_t{0}, Mark::LineEnd}}} {}

void TallyProgress::showAnswer(std::int16_t answer) {
    console_.setCursor(2, 1);
    show(questionLine_, 2, &questionShown_);
    answerLine_[3].value = answer;
    showAnswerLine();
}

void TallyProgress::showAnswerLine() {
    const int row = console_.cursorRow();
    if (answerShown_.row == row && console_.cursorColumn() == 1 && console_.row(row) == answerShown_.rowAfter) {
        // What comes before the number is on the row already, as writing it
        // again would leave it, and the number is written where it began.
        console_.setCursor(row, answerNumberColumn_);
        console_.writeItems(std::span(answerLine_).last(1));
    } else {
        console_.writeItems(answerLine_);
        answerNumberColumn_ = console_.lastItemStart().row == row ? console_.lastItemStart().column : 0;
    }
    // As for the other lines: one line end and nothing else moved the cursor.
    const bool onItsRow = row < Console::kRows - 1 && console_.cursorRow() == row + 1 && console_.cursorColumn() == 1 &&
                          console_.lastItemStart().row == row && answerNumberColumn_ != 0;
    answerShown_.row = onItsRow ? row : 0;
    if (onItsRow) answerShown_.rowAfter = console_.row(row);
}

void TallyProgress::showRecord(std::int64_t record) {
    console_.setCursor(4, 1);
    if (record != recordShownNumber_) {
        recordLine_[1].value = recordNumber(record);
        recordShownNumber_ = record;
        recordShown_.row = 0;
    }
    show(recordLine_, 4, &recordShown_);
}

template <std::size_t N>
void TallyProgress::show(const std::array<OutputItem, N>& line, int row, ShownLine* shown) {
    if (shown && shown->row == row && console_.cursorRow() == row && console_.cursorColumn() == 1 &&
        console_.row(row) == shown->rowAfter) {
        console_.setCursor(row + 1, 1);
        return;
    }
    console_.writeItems(line);
    if (!shown) return;
    // The line end moved the cursor to the next row's start once, and
    // nothing else did: every character went onto this row.
    const bool onItsRow = row < Console::kRows - 1 && console_.cursorRow() == row + 1 && console_.cursorColumn() == 1;
    shown->row = onItsRow ? row : 0;
    if (onItsRow) shown->rowAfter = console_.row(row);
}

}  // namespace kwz
