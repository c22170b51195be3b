// kwzmaint_baseline: the nightly run with the tally loop done the
// straightforward way, only to be measured against kwzmaint. For every
// answer the whole answers file is read again, one 2-byte record per read
// through DosFiles, and every read is followed by its progress line on the
// console model. Everything else (paths, old vote counts, compaction, the
// results display and vote-count file) goes through the project's own code,
// so the files it leaves are byte for byte those of kwzmaint.
//
// Not done: the node lock (a handful of file operations) and any terminal
// drawing (the console stays a model, as with kwzmaint's output redirected).
//
// usage: kwzmaint_baseline NODE   (in the directory that holds syspaths.cfg)

#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "files/dos_files.h"
#include "files/posix_file_system.h"
#include "format/console.h"
#include "format/number_text.h"
#include "format/run_error.h"
#include "night/node_number.h"
#include "night/old_vote_counts.h"
#include "night/system_paths.h"
#include "questions/board_stack.h"
#include "questions/compaction.h"
#include "questions/question_store.h"
#include "questions/run_context.h"
#include "results/answer_menu.h"
#include "results/answer_scan.h"
#include "results/percentages.h"
#include "results/results_screen.h"
#include "results/tally_progress.h"
#include "results/user_file.h"
#include "results/vote_count_file.h"

namespace {

using namespace kwz;

std::int16_t readVote(RunContext& ctx, std::int64_t record) {
    std::array<std::uint8_t, 2> bytes{};
    ctx.files.readRecord(kAnswersChannel, record, bytes);
    return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
}

void baselineTally(RunContext& ctx, const std::string& numberText) {
    openQuestionStore(ctx);
    const std::int64_t voteCount = openAnswersFile(ctx, numberText);
    (void)openAnswerMenu(ctx, numberText);  // as the tally: a missing menu fails at the first answer
    openResultsScreen(ctx, numberText);
    std::int64_t notVotedCount = 0;
    readQuestion(ctx, static_cast<std::int32_t>(textToNumber(numberText)));
    const std::int64_t userCount = countUsers(ctx);
    openVoteCountFile(ctx, numberText);
    const std::string authorName = readAuthorName(ctx, ctx.question.enteredBy());
    writeResultsHeader(ctx, authorName);

    const std::int32_t totalAnswers = ctx.question.totalAnswers();
    for (std::int32_t answer = 1; answer <= totalAnswers; ++answer) {
        TallyProgress progress(ctx.console, numberText, ctx.question);
        progress.showAnswer(static_cast<std::int16_t>(answer));
        const std::string answerText = readAnswerText(ctx);
        std::int64_t answerVotes = 0;
        for (std::int64_t record = 1; record <= voteCount; ++record) {
            const std::int16_t vote = readVote(ctx, record);
            progress.showRecord(record);
            if (vote == answer) ++answerVotes;
            if (vote == 0) ++notVotedCount;
        }
        const std::int64_t voterCount = voteCount - notVotedCount;
        if (answer == 1) {
            writeNotVotedLines(ctx, countForDoor(notVotedCount), percentOf(notVotedCount, userCount));
        }
        const float answerPercent = voterCount > 0 ? percentOf(answerVotes, voterCount) : 0.0f;
        writeAnswerCount(ctx, answer, countForDoor(answerVotes));
        writeAnswerLine(ctx, countForDoor(answerVotes), answerPercent, answerText);
        notVotedCount = 0;
    }

    closeVoteCountFile(ctx);
    closeQuestionStore(ctx);
    closeAnswersFile(ctx);
    closeAnswerMenu(ctx);
    closeResultsScreen(ctx);
}

std::string workingDirectory() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    return error ? std::string(".") : path.string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kwzmaint_baseline NODE\n";
        return 2;
    }
    PosixFileSystem fs;
    BoardStack stack{fs, workingDirectory()};
    DosFiles& files = stack.files;
    Console& console = stack.console;
    RunContext& ctx = stack.context;
    try {
        ctx.nodeNumber = nodeNumberFromTail(argv[1]);
        console.clearScreen();
        readSystemPaths(ctx);
        deleteOldVoteCounts(ctx);
        compactQuestions(ctx);
        for (std::int32_t counter = 1; counter <= ctx.questionCount; ++counter) {
            baselineTally(ctx, trimText(numberToText(counter)));
        }
        files.closeAllChannels();
    } catch (const RunError& error) {
        std::cerr << "Unexpected Error Number " << error.code() << " Has Occured!\n" << error.detail() << '\n';
        return 1;
    }
    return 0;
}
