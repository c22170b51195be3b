#include "results/results_screen.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "format/number_text.h"
#include "format/output_buffer.h"
#include "format/write_items.h"
#include "questions/question_store.h"

namespace kwz {

namespace {

// The count and percentage fields that both formatted lines begin with.
const std::string kFigureFields = "\\\\##### \\\\###.# ";

TextOutput& display(RunContext& ctx) { return ctx.files.textOutput(kResultsScreenChannel); }

// The colour selections as the lines use them, spelled out once.
constexpr std::string_view kColour0 =
    "\x03"
    "0";
constexpr std::string_view kColour1 =
    "\x03"
    "1";
constexpr std::string_view kColour9 =
    "\x03"
    "9";

// A line of pieces that follow each other directly, then the line end:
// what a plain output statement of texts writes, with no item of its own.
void writeLine(RunContext& ctx, std::initializer_list<std::string_view> pieces) {
    OutputBuffer out(display(ctx));
    for (std::string_view piece : pieces) out.append(piece);
    out.append("\r\n");
    out.flush();
}

// A field of a record's bytes as they stand.
std::string_view recordText(const QuestionRecord& q, int offset, int width) {
    return {reinterpret_cast<const char*>(q.bytes.data()) + offset, static_cast<std::size_t>(width)};
}

// Laid out once: every question's lines go through the same templates.
const ParsedTemplate& answerLayout() {
    static const ParsedTemplate layout(answerTemplate);
    return layout;
}

const ParsedTemplate& notVotedLayout() {
    static const ParsedTemplate layout(notVotedTemplate);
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
    const std::string_view date = recordText(q, QuestionRecord::kDateOffset, QuestionRecord::kDateWidth);
    const std::string_view question = recordText(q, QuestionRecord::kTextOffset, QuestionRecord::kTextWidth);
    writeLine(ctx,
              {kColour1, "Date of question:", kColour9, date, "   ", kColour1, "Entered By:  ", kColour9, authorName});
    writeLine(ctx, {kColour1, "Question:", kColour0});
    writeLine(ctx, {kColour1, "[", kColour9, trimmedText(question), kColour1, "]", kColour0});
    writeLine(ctx, {""});
}

void writeNotVotedLines(RunContext& ctx, std::int32_t notVotedCount, float notVotedPercent) {
    const std::array<OutputValue, 5> items{colourCode('B'), notVotedCount, colourCode('2'), notVotedPercent,
                                           "%     Has Not Voted!" + colourCode('0')};
    writeFormatted(display(ctx), notVotedLayout(), items);
    writeLine(ctx, {kRuleLine});
}

AnswerLineWriter::AnswerLineWriter(RunContext& ctx)
    : ctx_(ctx), items_{colourCode('B'), std::int32_t{0}, colourCode('2'), 0.0f, std::string(), colourCode('0')} {}

void AnswerLineWriter::write(std::int32_t answerVotes, float answerPercent, std::string_view answerText) {
    items_[kVotesItem] = answerVotes;
    items_[kPercentItem] = answerPercent;
    // Assigned anew each line, so a shorter text leaves nothing of a longer one before it.
    std::string& text = std::get<std::string>(items_[kTextItem]);
    text.assign(1, '%');
    text.append(answerText);
    writeFormatted(display(ctx_), answerLayout(), items_);
}

void writeAnswerLine(RunContext& ctx, std::int32_t answerVotes, float answerPercent, const std::string& answerText) {
    AnswerLineWriter(ctx).write(answerVotes, answerPercent, answerText);
}

}  // namespace kwz
