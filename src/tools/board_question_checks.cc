/*
 * Checks one kept question by sending it through the run's own readers and turning what they throw
 * into findings. checkQuestion leads the way: author, answer count and menu, votes, then the
 * results screen. It relies on menuFound_ and userCount_, which are only read here, so both must
 * be settled before the first question. The author, menu and vote steps catch RunError themselves,
 * so a broken file costs one finding and the steps after it still go on.
 */
#include <limits>
#include <utility>

#include "format/error_codes.h"
#include "format/run_error.h"
#include "questions/question_store.h"
#include "results/answer_menu.h"
#include "results/user_file.h"
#include "tools/board_checker.h"
#include "tools/outside_votes.h"

namespace kwz {

namespace {

using Severity = BoardFinding::Severity;

// 32767 itself still passes; 32768 is the first count reported.
constexpr std::int32_t kMostAnswers = std::numeric_limits<std::int16_t>::max();
constexpr std::size_t kShownValues = 5;

std::string stopsWith(const RunError& error) { return runWouldStopWith(error.code()); }

std::string answersText(std::int32_t count) { return std::to_string(count) + (count == 1 ? " answer" : " answers"); }

std::string linesText(std::int32_t count) { return std::to_string(count) + (count == 1 ? " line" : " lines"); }

// "7 votes outside the answers 1 to 3 (values -1, 4, 5, 7, 9, ...)": the
// values shown are the first ones met, in ascending order.
std::string outsideVotesText(const OutsideVotes& outside, std::int32_t totalAnswers) {
    std::string shown;
    for (auto value : outside.firstValues) shown += (shown.empty() ? "" : ", ") + std::to_string(value);
    // With a count of zero or below there is no range to name, so the wording changes.
    const std::string range = totalAnswers > 0 ? "outside the answers 1 to " + std::to_string(totalAnswers)
                                               : "though the question has no answers";
    // Compares votes with listed values: 7 votes and 5 values end in ", ...", while 2 votes with 2
    // values do not.
    const bool more = outside.count > static_cast<std::int64_t>(outside.firstValues.size());
    return std::to_string(outside.count) + (outside.count == 1 ? " vote " : " votes ") + range + " (" +
           (outside.firstValues.size() == 1 ? "value " : "values ") + shown + (more ? ", ..." : "") +
           "): counted as voted, for no answer";
}

}  // namespace

void BoardChecker::checkQuestion(const QuestionFacts& question) {
    const std::string n = questionNumberText(question.number);
    checkAuthor(question);
    // A count this large takes the place of the menu check, so no menu is read for it; the votes
    // are still checked. Zero or fewer answers need no menu lines.
    if (question.totalAnswers > kMostAnswers) {
        add(Severity::Error, &question, questionFileName(ctx_),
            "claims " + std::to_string(question.totalAnswers) + " answers, more than the " +
                std::to_string(kMostAnswers) + " an answer number can hold: " + runWouldStopWith(code::kOverflow));
    } else if (menuFound_ && question.totalAnswers > 0) {
        checkAnswerMenu(question, n);
    }
    checkVotes(question, n);
    if (menuFound_) {
        checkWritable(&question, resultsScreenName(ctx_, n), OpenAccess::Write, "for writing");
    }
}

// Read through the run's own code, so the check meets what the run meets.
void BoardChecker::checkAuthor(const QuestionFacts& question) {
    if (question.enteredBy < 1) {
        // The code in the finding is the one the run's own calls raise for this number; if they
        // raise nothing, nothing is reported.
        try {
            countUsers(ctx_);
            readAuthorName(ctx_, question.enteredBy);
        } catch (const RunError& error) {
            ctx_.files.closeChannel(kUserFileChannel);
            add(Severity::Error, &question, questionFileName(ctx_),
                "enteredBy is " + std::to_string(question.enteredBy) + ", no user record: " + stopsWith(error));
        }
        return;
    }
    // Skipped while the number of users is unknown. With 50 users, 50 passes and 51 is warned of.
    if (userCount_ && question.enteredBy > *userCount_) {
        // The same for every question once the user file is short or missing: one line lists them.
        add(Severity::Warning, &question, userFileName(ctx_),
            "entered by a user beyond the " + std::to_string(*userCount_) +
                " users of the user file: the results display shows no name");
        // The user number stays out of the text, which must be identical for questions to share a
        // line. This writes to the last finding, so it has to follow the add directly.
        result_.findings.back().questionDetail = "user " + std::to_string(question.enteredBy);
    }
}

void BoardChecker::checkAnswerMenu(const QuestionFacts& question, const std::string& n) {
    const std::string name = answerMenuName(ctx_, n);
    // Declared outside the try so the handler can tell how far reading got: 3 lines for 5 answers
    // makes the fourth read throw with linesRead at 3.
    std::int32_t linesRead = 0;
    try {
        // A missing menu is not reported yet: the first read is still tried, so that its error
        // supplies the code.
        const bool missing = !openAnswerMenu(ctx_, n);
        try {
            for (; linesRead < question.totalAnswers; ++linesRead) readAnswerText(ctx_);
        } catch (const RunError& error) {
            // Asked before the error code, so a missing file is not described as one holding 0
            // lines.
            if (missing) {
                add(Severity::Error, &question, name,
                    "missing, and the question has " + answersText(question.totalAnswers) + ": " + stopsWith(error));
            } else if (error.code() == code::kInputPastEnd) {
                add(Severity::Error, &question, name,
                    "holds " + linesText(linesRead) + " for the question's " + answersText(question.totalAnswers) +
                        ": " + stopsWith(error));
            } else {
                // Goes to the outer handler, which also takes errors from opening the menu.
                throw;
            }
        }
    } catch (const RunError& error) {
        add(Severity::Error, &question, name, "cannot be read (" + error.detail() + "): " + stopsWith(error));
    }
    // Reached after success and after a caught RunError alike, so the menu does not stay open for
    // the next question.
    closeAnswerMenu(ctx_);
}

void BoardChecker::checkVotes(const QuestionFacts& question, const std::string& n) {
    const std::string name = answersFileName(ctx_, n);
    try {
        const std::int64_t length = fileSizeProbe(ctx_.files, name);
        if (length < 0) return;  // created empty by the run: no votes yet
        if (length % 2 != 0) {
            add(Severity::Warning, &question, name,
                "odd length (" + std::to_string(length) + " bytes): the last byte belongs to no vote and is ignored");
        }
        // Two bytes make a vote, so the division drops an odd last byte: 7 bytes give 3 records.
        scanVotes(question, name, length / 2);
    } catch (const RunError& error) {
        // An error during the scan skips the close in scanVotes, so it is made up for here.
        closeAnswersFile(ctx_);
        add(Severity::Error, &question, name, "cannot be read (" + error.detail() + "): " + stopsWith(error));
    }
}

void BoardChecker::scanVotes(const QuestionFacts& question, const std::string& name, std::int64_t records) {
    ctx_.files.openRecord(name, kAnswersChannel, 2, Access::Read);
    const OutsideVotes outside = findOutsideVotes(ctx_, records, question.totalAnswers, kShownValues);
    closeAnswersFile(ctx_);
    if (outside.count > 0) add(Severity::Warning, &question, name, outsideVotesText(outside, question.totalAnswers));
}

}  // namespace kwz
