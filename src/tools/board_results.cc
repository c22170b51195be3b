#include "tools/board_results.h"

#include <cstdint>
#include <string>

#include "format/error_codes.h"
#include "format/run_error.h"
#include "night/board_place.h"
#include "night/system_paths.h"
#include "questions/board_file_names.h"
#include "questions/question_reader.h"
#include "questions/store_channels.h"
#include "tools/display_figures.h"

namespace kwz {

namespace {

// A results display is a few lines and a vote-count file four bytes an
// answer; anything far bigger is no file of the door's.
constexpr std::int64_t kLargestFile = 1 << 20;

std::optional<std::string> readWholeFile(RunContext& ctx, const std::string& name, Channel channel) {
    if (fileSizeProbe(ctx.files, name) < 0) return std::nullopt;
    if (!ctx.files.openRecordIfPresent(name, channel, 1)) return std::nullopt;  // gone since the probe
    const std::int64_t length = ctx.files.fileLength(channel);
    if (length > kLargestFile) {
        ctx.files.closeChannel(channel);
        throw RunError(code::kPathAccessError, "read", name, ctx.files.resolve(name).hostPath,
                       std::to_string(length) + " bytes, too big for a file of the door");
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    const std::size_t got =
        ctx.files.readBytes(channel, 0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    ctx.files.closeChannel(channel);
    bytes.resize(got);
    return bytes;
}

std::vector<std::pair<std::int32_t, QuestionRecord>> keptQuestions(RunContext& ctx) {
    std::vector<std::pair<std::int32_t, QuestionRecord>> kept;
    const std::string name = questionFileName(ctx);
    const std::int64_t size = fileSizeProbe(ctx.files, name);
    if (size < QuestionRecord::kSize) return kept;
    if (!ctx.files.openRecordIfPresent(name, kQuestionChannel, QuestionRecord::kSize)) return kept;
    const auto count = static_cast<std::int32_t>(size / QuestionRecord::kSize);
    forEachQuestion(ctx, count, [&kept](std::int32_t number, const QuestionRecord& record) {
        if (!isDeletedQuestion(record)) kept.emplace_back(number, record);
    });
    ctx.files.closeChannel(kQuestionChannel);
    return kept;
}

std::int32_t recordAt(const std::string& records, std::size_t index) {
    std::uint32_t bits = 0;
    for (std::size_t b = 0; b < 4; ++b)
        bits |= std::uint32_t{static_cast<std::uint8_t>(records[4 * index + b])} << (8 * b);
    return static_cast<std::int32_t>(bits);
}

PollQuestion questionResults(RunContext& ctx, std::int32_t number, const QuestionRecord& record) {
    PollQuestion question;
    question.number = number;
    question.text = trimmedDoorText(record.questionText());
    question.dateEntered = trimmedDoorText(record.dateEntered());
    const std::string numberText = questionNumberText(number);
    const auto display = readWholeFile(ctx, resultsScreenName(ctx, numberText), kResultsScreenChannel);
    if (!display) {
        question.hasResults = false;
        return question;
    }
    DisplayFigures figures = readDisplayFigures(*display);
    // A question with answers whose display shows none (a run stopped at its
    // header, or a file that is no display) has no results to show yet; to
    // say it has no answers would be wrong.
    if (record.totalAnswers() > 0 && figures.answers.empty()) {
        question.hasResults = false;
        return question;
    }
    question.author = std::move(figures.author);
    question.notVoted = figures.notVoted;
    question.answers = std::move(figures.answers);
    // The display's count field overflows from 100000 votes on; the vote-count
    // file holds the figure itself.
    const auto counts = readWholeFile(ctx, voteCountFileName(ctx, numberText), kVoteCountChannel);
    if (counts) {
        for (std::size_t a = 0; a < question.answers.size() && 4 * (a + 1) <= counts->size(); ++a) {
            question.answers[a].votes = recordAt(*counts, a);
        }
    }
    return question;
}

}  // namespace

std::vector<PollQuestion> readBoardResults(RunContext& ctx) {
    const bool pathsFileWasMissing = pathsFileMissing(ctx);
    readSystemPaths(ctx);
    // Started in the wrong directory (a cron line without its cd), a site of
    // no questions would replace the live one.
    const std::string questionFile = questionFileName(ctx);
    if (pathsFileWasMissing && fileSizeProbe(ctx.files, questionFile) < 0) {
        const auto where = ctx.files.resolve(questionFile);
        throw RunError(code::kFileNotFound, "find the board", {}, where.hostDir,
                       "neither syspaths.cfg nor KWZVOTE.QTN is there, so it is no board's directory (start kwzmaint "
                       "in the directory that holds the board's syspaths.cfg)");
    }
    std::vector<PollQuestion> questions;
    for (const auto& [number, record] : keptQuestions(ctx)) questions.push_back(questionResults(ctx, number, record));
    return questions;
}

}  // namespace kwz

namespace kwz {

std::optional<std::chrono::system_clock::time_point> whenResultsWereCounted(
    RunContext& ctx, const std::vector<PollQuestion>& questions) {
    std::optional<std::chrono::system_clock::time_point> newest;
    for (const auto& question : questions) {
        if (!question.hasResults) continue;
        const std::string name = resultsScreenName(ctx, questionNumberText(question.number));
        const auto facts = ctx.files.fileSystem().inspect(ctx.files.resolve(name).hostPath);
        if (!facts.ok() || facts.value.kind != EntryKind::File) continue;
        if (!newest || facts.value.modified > *newest) newest = facts.value.modified;
    }
    return newest;
}

}  // namespace kwz
