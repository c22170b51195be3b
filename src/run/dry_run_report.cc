/*
 * Turns the events of a run into lines of text on one stream. File names and the tally's texts
 * pass through escapedText first, so control bytes in them can't act on a terminal, while step
 * descriptions and warnings go out as they come. Percentages are laid out in memory by the
 * formatter, then trimmed to fit into a sentence.
 */
#include "run/dry_run_report.h"

#include <cstdio>

#include "format/number_text.h"
#include "format/text_output.h"
#include "format/write_items.h"

namespace kwz {

namespace {

// Catches the formatter's output in a string, so that it can be cut before it is shown.
class StringOutput : public TextOutput {
public:
    std::string text;

protected:
    void store(std::string_view bytes) override { text.append(bytes); }
};

std::string numberText(std::int64_t value) { return std::to_string(value); }

}  // namespace

std::string escapedText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, byte 0x82 would otherwise be negative and widen to FFFFFF82 in the
        // hex form.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out.push_back(c);
        } else if (byte == '\\') {
            // Doubled, so that a backslash in the text can't be mistaken for the start of an
            // escaped byte.
            out += "\\\\";
        } else {
            // Room for the backslash, the x, two digits and the closing zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

std::string percentText(float percent) {
    StringOutput output;
    const OutputValue value = percent;
    writeFormatted(output, "###.#", {&value, 1});
    // The picture has a fixed width, so small values carry leading blanks; with those and the line
    // end gone, 7.5 reads "7.5%".
    std::string text = trimText(output.text.substr(0, output.text.size() - 2));  // the line end
    return text + "%";
}

void DryRunReport::onStep(std::string_view description) { out_ << "== " << description << '\n'; }

void DryRunReport::onWarning(std::string_view text) { out_ << "warning: " << text << '\n'; }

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

void DryRunReport::onFileDeleted(std::string_view dosName) {
    out_ << "delete " << escapedText(dosName) << '\n';
}

void DryRunReport::onFileRenamed(std::string_view fromDosName, std::string_view toDosName) {
    out_ << "rename " << escapedText(fromDosName) << " -> " << escapedText(toDosName) << '\n';
}

void DryRunReport::onQuestionTallied(const TallySummary& summary) {
    out_ << "question " << summary.number << ": " << escapedText(trimText(summary.questionText)) << '\n'
         << "  entered " << escapedText(summary.dateEntered) << " by " << escapedText(trimText(summary.authorName))
         << "; " << summary.userCount << " users, " << numberText(summary.voteRecords) << " vote slots, "
         << summary.notVotedCount << " not voted (" << percentText(summary.notVotedPercent) << ")\n";
    // Answers are numbered from 1 in the order the summary holds them.
    int answerNumber = 0;
    for (const auto& answer : summary.answers) {
        out_ << "  " << ++answerNumber << ". " << escapedText(trimText(answer.text)) << ": " << answer.votes
             << " (" << percentText(answer.percent) << ")\n";
    }
}

}  // namespace kwz
