/*
 * Prints run events as text lines on the stream it was given, as they arrive and without keeping
 * any. Names and messages pass through shownText, host paths through escapeHostText and the door's
 * texts through escapeForLog, so stored bytes reach the stream only escaped.
 */
#include "report/dry_run_report.h"

#include "format/number_text.h"
#include "format/text_output.h"
#include "format/write_items.h"
#include "terminal/escape_text.h"

namespace kwz {

namespace {

// Collects formatted output in memory, so that percentText can reuse the field formatter.
class StringOutput : public TextOutput {
public:
    std::string text;

protected:
    void store(std::string_view bytes) override { text.append(bytes); }
};

std::string numberText(std::int64_t value) { return std::to_string(value); }

// Escaped part by part, so the backslashes of DOS names stay single.
std::string shownText(std::string_view name) {
    // For "A\B" the first pass escapes "A" and adds the backslash itself, and the second escapes
    // "B" and returns. A name ending in a backslash ends with an empty part.
    std::string shown;
    std::size_t start = 0;
    while (true) {
        const auto cut = name.find('\\', start);
        // When no backslash is left, cut is npos, which as a length takes the rest of the name.
        shown += escapeForLog(name.substr(start, cut == std::string_view::npos ? cut : cut - start));
        if (cut == std::string_view::npos) return shown;
        shown += '\\';
        start = cut + 1;
    }
}

}  // namespace

std::string percentText(float percent) {
    StringOutput output;
    const OutputValue value = percent;
    writeFormatted(output, "###.#", {&value, 1});
    // The formatter ends its output with a two-character line end, dropped before trimming; the
    // trim then removes the padding of the fixed-width field, so 5.0 shows as "5.0%".
    std::string text = trimText(output.text.substr(0, output.text.size() - 2));  // the line end
    return text + "%";
}

void DryRunReport::onStep(RunPhase /*phase*/, std::string_view description) {
    out_ << "== " << shownText(description) << '\n';
}

// Alerts are printed here too, because this class leaves onAlert to the base, which passes them on
// as warnings.
void DryRunReport::onWarning(std::string_view /*code*/, std::string_view text) {
    out_ << "warning: " << shownText(text) << '\n';
}

void DryRunReport::onQuestionRemoved(std::int32_t oldNumber) {
    out_ << "remove question " << oldNumber << " (marked deleted)\n";
}

void DryRunReport::onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) {
    if (oldNumber == newNumber) {
        out_ << "keep question " << oldNumber << '\n';
    } else {
        out_ << "keep question " << oldNumber << " as question " << newNumber << '\n';
    }
}

void DryRunReport::onFileDeleted(std::string_view dosName, std::string_view hostPath) {
    out_ << "delete " << shownText(dosName) << " (" << escapeHostText(hostPath) << ")\n";
}

void DryRunReport::onFileRenamed(std::string_view fromDosName, std::string_view fromHostPath,
                                 std::string_view toDosName, std::string_view toHostPath) {
    out_ << "rename " << shownText(fromDosName) << " -> " << shownText(toDosName) << " ("
         << escapeHostText(fromHostPath) << " -> " << escapeHostText(toHostPath) << ")\n";
}

// Stored texts are trimmed of their padding before they are escaped, while the date is shown at
// its full stored width.
void DryRunReport::onQuestionTallied(const TallySummary& summary) {
    out_ << "question " << summary.number << ": " << escapeForLog(trimText(summary.questionText)) << '\n'
         << "  entered " << escapeForLog(summary.dateEntered) << " by " << escapeForLog(trimText(summary.authorName))
         << "; " << summary.userCount << " users, " << numberText(summary.voteRecords) << " vote slots, "
         << summary.notVotedCount << " not voted (" << percentText(summary.notVotedPercent) << ")\n";
    // Answers carry no number of their own; they are numbered from 1 by their place in the
    // summary.
    int answerNumber = 0;
    for (const auto& answer : summary.answers) {
        out_ << "  " << ++answerNumber << ". " << escapeForLog(trimText(answer.text)) << ": " << answer.votes << " ("
             << percentText(answer.percent) << ")\n";
    }
}

}  // namespace kwz
