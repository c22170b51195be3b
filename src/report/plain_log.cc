/*
 * Writes the run's events as text lines on two streams and keeps the totals that the closing line
 * reports. Handlers take one of two paths: line() writes and flushes at once, while heldLine()
 * leaves question lines in the stream's buffer until enough time has passed. Both streams are held
 * by reference and must outlive the log. The totals grow even when nothing is printed, and end()
 * reads them, so it belongs after the last event.
 */
#include "report/plain_log.h"

#include <charconv>
#include <cstdio>

#include "report/report_time.h"
#include "terminal/escape_text.h"

namespace kwz {

namespace {

constexpr const char* kErrorPrefix = "kwzmaint: ";

// Adds a plain "s" unless the count is 1: "0 votes", "1 vote", "2 votes". Only words with that
// plural fit.
std::string counted(std::int64_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Writes straight into the caller's text with no temporary string. The longest 64-bit value takes
// 20 characters with its sign, so 24 always suffice.
void appendNumber(std::string& text, std::int64_t number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    text.append(digits, end);
}

}  // namespace

PlainLog::PlainLog(std::ostream& out, std::ostream& errors, bool quiet, bool alertsToErrors,
                   std::chrono::milliseconds holdAtMost)
    : out_(out), errors_(errors), quiet_(quiet), alertsToErrors_(alertsToErrors), holdAtMost_(holdAtMost),
      lastFlush_(std::chrono::steady_clock::now()) {}

void PlainLog::onStep(RunPhase /*phase*/, std::string_view description) {
    if (!quiet_) line(out_, escapeHostText(description));
}

// Counted before any test, so the closing total includes warnings that were not printed.
void PlainLog::onWarning(std::string_view /*code*/, std::string_view text) {
    ++warnings_;
    if (!quiet_) {
        line(out_, "warning: " + escapeHostText(text));
    } else if (alertsToErrors_) {
        // Under the run's screen a line here would land wherever the cursor
        // stands; the screen's end lists the warnings instead.
        line(errors_, "warning: " + escapeHostText(text));
    }
}

// Shares the warning total. Unlike onWarning it does not look at quiet_.
void PlainLog::onAlert(std::string_view /*code*/, std::string_view text) {
    ++warnings_;
    if (alertsToErrors_) line(errors_, "warning: " + escapeHostText(text));
}

void PlainLog::onQuestionRemoved(std::int32_t oldNumber) {
    if (!quiet_) heldLine("question " + std::to_string(oldNumber) + ": deleted, removed with its files");
}

void PlainLog::onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) {
    // A question that keeps its number has nothing worth a line.
    if (quiet_ || oldNumber == newNumber) return;
    heldLine("question " + std::to_string(oldNumber) + ": renumbered " + std::to_string(newNumber));
}

void PlainLog::onQuestionTallied(const TallySummary& summary) {
    // Counted ahead of the quiet test, as warnings are.
    ++questions_;
    for (const auto& answer : summary.answers) votes_ += answer.votes;
    if (quiet_) return;
    // Formed in a line kept for the next question: one a question, every night.
    std::string& text = questionLine_;
    // assign replaces the last question's text but can reuse its storage.
    text.assign("question ");
    appendNumber(text, summary.number);
    text += ": ";
    appendNumber(text, summary.voteRecords);
    text += " records, ";
    appendNumber(text, static_cast<std::int64_t>(summary.answers.size()));
    text += " answers";
    // The first answer opens the bracket and later ones add a comma: votes of 3 and 5 give "
    // (votes 3, 5)". With no answers the brackets are left out altogether.
    for (std::size_t i = 0; i < summary.answers.size(); ++i) {
        text += i == 0 ? " (votes " : ", ";
        appendNumber(text, summary.answers[i].votes);
    }
    if (!summary.answers.empty()) text += ')';
    text += ", ";
    appendNumber(text, summary.notVotedCount);
    text += " not voted: \"";
    appendEscapedForLog(text, summary.questionText);
    text += '"';
    heldLine(text);
}

// Not subject to quiet_: the reason a run failed is printed either way.
void PlainLog::fatal(std::string_view fatalLine, std::string_view detail) {
    line(errors_, escapeHostText(fatalLine));
    if (!detail.empty()) line(errors_, escapeHostText(detail));
}

void PlainLog::error(std::string_view text) { line(errors_, escapeHostText(text)); }

void PlainLog::begin(std::chrono::system_clock::time_point when, std::string_view node,
                     std::string_view boardDirectory) {
    if (quiet_) return;
    line(out_, "kwzmaint " + std::string(KWZ_VERSION) + " started " + reportTime(when) + ": node " +
                   escapeHostText(node) + ", board " + escapeHostText(boardDirectory));
}

void PlainLog::end(std::chrono::system_clock::time_point when, double seconds, std::string_view outcome) {
    if (quiet_) return;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.3f", seconds);
    line(out_, "kwzmaint ended " + reportTime(when) + " after " + elapsed + " seconds: " + escapeHostText(outcome) +
                   "; " + counted(questions_, "question") + ", " + counted(votes_, "vote") + ", " +
                   counted(warnings_, "warning"));
}

void PlainLog::line(std::ostream& stream, std::string_view text) {
    if (&stream != &out_) out_.flush();  // the held lines come first when both streams are one file
    // The streams are told apart by address, so the prefix goes on whatever is written through
    // errors_.
    if (&stream == &errors_) stream << kErrorPrefix;
    stream << text << '\n';
    flushAll();
}

void PlainLog::heldLine(std::string_view text) {
    out_ << text << '\n';
    // The age is looked at only when a question line arrives; no timer runs. Lines still held
    // after the last one go out with the next line() call. A holdAtMost of zero flushes each line.
    if (std::chrono::steady_clock::now() - lastFlush_ >= holdAtMost_) flushAll();
}

void PlainLog::flushAll() {
    out_.flush();
    errors_.flush();
    // Any flush restarts the hold, including one made by line().
    lastFlush_ = std::chrono::steady_clock::now();
}

}  // namespace kwz
