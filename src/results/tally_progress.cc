#include "results/tally_progress.h"

#include <limits>
#include <vector>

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

void showAnswerProgress(Console& console, const std::string& numberText, const QuestionRecord& question,
                        std::int16_t answer) {
    console.setCursor(2, 1);
    const std::vector<OutputItem> questionLine{{"Working On Que: ", Mark::None},
                                               {numberText, Mark::NextZone},
                                               {"Date Entered: ", Mark::None},
                                               {trimText(question.dateEntered()), Mark::LineEnd}};
    console.writeItems(questionLine);
    const std::vector<OutputItem> answerLine{{"Total Num. Ans: ", Mark::None},
                                             {trimText(numberToText(question.totalAnswers())), Mark::NextZone},
                                             {"Working On: ", Mark::None},
                                             {answer, Mark::LineEnd}};
    console.writeItems(answerLine);
}

void showRecordProgress(Console& console, std::int64_t record) {
    console.setCursor(4, 1);
    const std::vector<OutputItem> line{{"Fixing User Record: ", Mark::None}, {recordNumber(record), Mark::LineEnd}};
    console.writeItems(line);
}

}  // namespace kwz
