#include "results/tally.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "files/tally_channels.h"
#include "format/error_codes.h"
#include "format/number_text.h"
#include "format/run_error.h"
#include "questions/question_store.h"
#include "results/answer_menu.h"
#include "results/answer_scan.h"
#include "results/percentages.h"
#include "results/results_screen.h"
#include "results/tally_progress.h"
#include "results/user_file.h"
#include "results/vote_count_file.h"
#include "results/vote_count_writer.h"

namespace kwz {

namespace {

std::int32_t questionNumberOf(const std::string& numberText) {
    return narrowToInt32(textToNumber(trimText(numberText)), code::kOverflow);
}

// Answer numbers are 16-bit like the votes that name them; a question
// claiming more answers than that ends the run rather than wrapping.
std::int16_t answerNumber(std::int32_t answer) {
    if (answer > std::numeric_limits<std::int16_t>::max())
        throw RunError(code::kOverflow, "count answers", {}, {}, "more than 32767 answers");
    return static_cast<std::int16_t>(answer);
}

TallySummary startSummary(const RunContext& ctx, std::int32_t number, const std::string& authorName,
                          std::int64_t voteCount, std::int64_t userCount) {
    TallySummary summary;
    summary.number = number;
    summary.dateEntered = ctx.question.dateEntered();
    summary.authorName = authorName;
    summary.questionText = trimText(ctx.question.questionText());
    summary.voteRecords = voteCount;
    summary.userCount =
        static_cast<std::int32_t>(std::min<std::int64_t>(userCount, std::numeric_limits<std::int32_t>::max()));
    return summary;
}

// What a worker counted ahead for this question, if it still stands for the
// answers file the run opened; else the run's own pass over channel 31.
// Either way the console shows the same progress.
struct CountSource {
    TallyAhead* ahead = nullptr;
    std::optional<FileStamp> opened;  // of channel 31, taken right after its open
};

VoteCounts gatherVotes(RunContext& ctx, const CountSource& source, std::int32_t number, std::int64_t voteCount,
                       std::int32_t totalAnswers, const ScanProgress& showRecord) {
    if (source.ahead && source.opened) {
        if (const auto failed = source.ahead->failedRead(number, *source.opened)) {
            // Shown as far as the run's own reads would have come, then their failure.
            for (std::int64_t done = kScanBlockRecords; done <= failed->recordsBefore && done < voteCount;
                 done += kScanBlockRecords) {
                showRecord(done);
            }
            TallyChannels(ctx.files).failRead(kAnswersChannel, failed->error);
        }
        if (auto early = source.ahead->take(number, *source.opened, voteCount, totalAnswers)) {
            for (std::int64_t done = kScanBlockRecords; done < voteCount; done += kScanBlockRecords) showRecord(done);
            return std::move(*early);
        }
    }
    return countVotes(ctx, voteCount, totalAnswers, showRecord);
}

// Answer 1's lines about those who have not voted, and their figures for the summary.
void writeNotVoted(RunContext& ctx, const VoteCounts& counts, std::int64_t userCount, TallySummary& summary) {
    summary.notVotedCount = countForDoor(counts.notVoted());
    summary.notVotedPercent = percentOf(counts.notVoted(), userCount);
    writeNotVotedLines(ctx, summary.notVotedCount, summary.notVotedPercent);
}

// The door's loop over the answers: each shown on the console, read from
// the answer menu and written to both files. The answers file is scanned
// once, for answer 1; the console still ends every answer as a scan of its
// own would leave it. The display's blocks are stored as they fill, so a
// block that cannot be stored ends the question at the answer that filled it;
// the vote-count file is then cut back to the records written by that point.
void tallyAnswers(RunContext& ctx, const std::string& numberText, std::int64_t voteCount, std::int64_t userCount,
                  const CountSource& source, TallySummary& summary) {
    const std::int32_t totalAnswers = ctx.question.totalAnswers();
    TallyProgress progress(ctx.console, numberText, ctx.question);
    const ScanProgress showRecord = [&progress](std::int64_t record) { progress.showRecord(record); };
    VoteCounts counts;
    AnswerLineWriter answerLines(ctx);
    std::optional<VoteCountWriter> countFile;
    // Room for the usual answers at once; a record claiming absurdly many
    // answers gets no more than this before its menu or its answer numbers fail.
    summary.answers.reserve(static_cast<std::size_t>(std::clamp(totalAnswers, 0, 1024)));
    try {
        for (std::int32_t answer = 1; answer <= totalAnswers; ++answer) {
            progress.showAnswer(answerNumber(answer));
            std::string answerText = readAnswerText(ctx);
            if (answer == 1) {
                counts = gatherVotes(ctx, source, summary.number, voteCount, totalAnswers, showRecord);
                countFile.emplace(ctx, counts, totalAnswers);
            }
            if (voteCount > 0) showRecord(voteCount);
            if (answer == 1) writeNotVoted(ctx, counts, userCount, summary);
            const std::int32_t votes = countForDoor(counts.votesFor(answer));
            const float percent = percentOf(votes, counts.voters());
            countFile->write(answer, votes);
            answerLines.write(votes, percent, answerText);
            summary.answers.push_back({std::move(answerText), votes, percent});
        }
    } catch (...) {
        if (countFile) countFile->rewind();
        throw;
    }
}

void closeQuestionChannels(RunContext& ctx) {
    closeVoteCountFile(ctx);
    closeQuestionStore(ctx);
    closeAnswersFile(ctx);
    closeAnswerMenu(ctx);
    closeResultsScreen(ctx);
}

}  // namespace

void tallyQuestion(RunContext& ctx, const std::string& numberText, TallyAhead* ahead) {
    openQuestionStore(ctx);
    const std::int64_t voteCount = openAnswersFile(ctx, numberText);
    const std::int32_t number = questionNumberOf(numberText);
    CountSource source;
    // Until a file worth counting ahead has started the workers, a question
    // costs them nothing: no stamp, no paths, no lock.
    if (ahead && ahead->concerns(2 * voteCount)) {
        source = {ahead, TallyChannels(ctx.files).stampOf(kAnswersChannel)};
        const auto questionFile = TallyChannels(ctx.files).hostPathOf(kQuestionChannel);
        const auto answersFile = TallyChannels(ctx.files).hostPathOf(kAnswersChannel);
        if (questionFile && answersFile)
            ahead->reached(number, ctx.questionCount, *questionFile, *answersFile, 2 * voteCount);
    }
    // A missing menu is not this step's to judge: its free channel makes the
    // first answer's read end the run, once the header has been written.
    (void)openAnswerMenu(ctx, numberText);
    openResultsScreen(ctx, numberText);
    readQuestion(ctx, number);
    const std::int64_t userCount = countUsers(ctx);
    openVoteCountFile(ctx, numberText);
    const std::string authorName = readAuthorName(ctx, ctx.question.enteredBy());
    writeResultsHeader(ctx, authorName);
    TallySummary summary = startSummary(ctx, number, authorName, voteCount, userCount);
    tallyAnswers(ctx, numberText, voteCount, userCount, source, summary);
    closeQuestionChannels(ctx);
    ctx.observer.onQuestionTallied(summary);
}

}  // namespace kwz
