/*
 * Brings tallied figures into the form the pages show, and turns percentages into text and back
 * into numbers. pollQuestionsFrom hands the figures of each question to pollQuestionFrom, which
 * trims the texts and sends the percentages through shownPercent; barShare later reads such a text
 * back.
 */
#include "tools/poll_results.h"

#include <algorithm>
#include <cstdlib>

#include "format/output_item.h"
#include "format/text_output.h"
#include "format/write_items.h"

namespace kwz {

namespace {

// Gathers in a string what writeFormatted sends to its output.
class TextOfStatement : public TextOutput {
public:
    std::string text;

protected:
    void store(std::string_view bytes) override { text.append(bytes); }
};

}  // namespace

std::int64_t PollQuestion::totalVotes() const {
    // Summed in 64 bits, as 32-bit votes added together can pass the range of one of them.
    std::int64_t total = 0;
    for (const auto& answer : answers) total += answer.votes;
    return total;
}

std::string trimmedDoorText(const std::string& bytes) {
    const auto blank = [](char c) { return c == ' ' || c == '\0'; };
    auto first = std::find_if_not(bytes.begin(), bytes.end(), blank);
    // The backward search stops at first, so a text of blanks alone gives an empty range and not
    // one with crossed ends.
    auto last = std::find_if_not(bytes.rbegin(), std::make_reverse_iterator(first), blank).base();
    return std::string(first, last);
}

PollQuestion pollQuestionFrom(const TallySummary& summary) {
    PollQuestion question;
    question.number = summary.number;
    question.text = trimmedDoorText(summary.questionText);
    question.dateEntered = trimmedDoorText(summary.dateEntered);
    question.author = trimmedDoorText(summary.authorName);
    if (!summary.answers.empty()) {
        question.notVoted = PollQuestion::NotVoted{summary.notVotedCount, shownPercent(summary.notVotedPercent)};
    }
    for (const auto& answer : summary.answers) {
        // Cut before trimming: leading blanks use up part of the width, and a blank left at the
        // cut is removed.
        question.answers.push_back(PollAnswer{trimmedDoorText(answer.text.substr(0, kShownAnswerWidth)), answer.votes,
                                              shownPercent(answer.percent)});
    }
    return question;
}

std::vector<PollQuestion> pollQuestionsFrom(const std::vector<TalliedQuestion>& questions) {
    std::vector<PollQuestion> shown;
    shown.reserve(questions.size());
    for (const auto& question : questions) shown.push_back(pollQuestionFrom(question.figures));
    return shown;
}

// Through the display's own number field, so the page rounds as the door.
std::string shownPercent(float percent) {
    TextOfStatement output;
    const OutputValue value = percent;
    writeFormatted(output, "###.#", {&value, 1});
    std::string text = trimmedDoorText(output.text.substr(0, output.text.size() - 2));  // the line end
    if (!text.empty() && text.front() == '%') text.erase(0, 1);
    return text;
}

double barShare(const std::string& shownPercent) {
    // strtod gives 0 for a text that starts with no number, so an empty one has no bar; "1000.0"
    // is held to 100.
    const double value = std::strtod(shownPercent.c_str(), nullptr);
    return std::clamp(value, 0.0, 100.0);
}

}  // namespace kwz
