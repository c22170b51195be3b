/*
 * Builds the results display line by line on one channel, joining pieces directly for plain lines
 * and filling fixed-width templates for lines with figures. Nothing here positions the output, so
 * after openResultsScreen the calls must come in display order: header, not-voted lines, then
 * answers.
 */
#include "results/results_screen.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "format/number_text.h"
#include "format/write_items.h"
#include "questions/question_store.h"

namespace kwz {

namespace {

// The count and percentage fields that both formatted lines begin with.
const std::string kFigureFields = "\\\\##### \\\\###.# ";

TextOutput& display(RunContext& ctx) { return ctx.files.textOutput(kResultsScreenChannel); }

// A line of pieces that follow each other directly, then the line end.
void writeLine(RunContext& ctx, std::initializer_list<std::string> pieces) {
    std::vector<OutputItem> items;
    for (const auto& piece : pieces) items.push_back({piece, Mark::None});
    // back() needs at least one piece, which is why an empty line is passed as one empty string.
    items.back().mark = Mark::LineEnd;
    writeItems(display(ctx), items);
}

// Laid out once: every answer line goes through the same template.
const ParsedTemplate& answerLayout() {
    static const ParsedTemplate layout(answerTemplate);
    return layout;
}

}  // namespace

// The figure fields take 16 columns and the text field 56, making 72. kFigureFields must stay
// defined above both templates, because these strings are initialized in the order they appear.
const std::string notVotedTemplate = kFigureFields + "\\" + std::string(54, ' ') + "\\";
const std::string answerTemplate = kFigureFields + "\\" + std::string(57, ' ') + "\\" + "\\\\";

// The braces make a string of these two characters; parentheses would take byte 3 as a length and
// repeat the selector three times.
std::string colourCode(char selector) { return std::string{'\x03', selector}; }

void openResultsScreen(RunContext& ctx, const std::string& numberText) {
    closeResultsScreen(ctx);
    ctx.files.openText(resultsScreenName(ctx, trimText(numberText)), kResultsScreenChannel, true);
}

void writeResultsHeader(RunContext& ctx, const std::string& authorName) {
    const QuestionRecord& q = ctx.question;
    writeLine(ctx, {colourCode('1'), "Date of question:", colourCode('9'), q.dateEntered(), "   ", colourCode('1'),
                    "Entered By:  ", colourCode('9'), authorName});
    writeLine(ctx, {colourCode('1'), "Question:", colourCode('0')});
    writeLine(ctx, {colourCode('1'), "[", colourCode('9'), trimText(q.questionText()), colourCode('1'), "]",
                    colourCode('0')});
    writeLine(ctx, {""});
}

void writeNotVotedLines(RunContext& ctx, std::int32_t notVotedCount, float notVotedPercent) {
    // The values must match the template's five fields in order and type. The last text, with its
    // colour code, is 22 bytes and fits its 56 columns.
    const std::vector<OutputValue> items{colourCode('B'), notVotedCount, colourCode('2'), notVotedPercent,
                                         "%     Has Not Voted!" + colourCode('0')};
    writeFormatted(display(ctx), notVotedTemplate, items);
    writeLine(ctx, {std::string(kRuleLine)});
}

void writeAnswerLine(RunContext& ctx, std::int32_t answerVotes, float answerPercent, const std::string& answerText) {
    // The percent sign shares the 59-column text field, leaving 58 for the answer. The closing
    // colour code has its own field, so a long answer cannot push it out.
    const std::array<OutputValue, 6> items{colourCode('B'), answerVotes,      colourCode('2'),
                                           answerPercent,   "%" + answerText, colourCode('0')};
    writeFormatted(display(ctx), answerLayout(), items);
}

}  // namespace kwz
