/*
 * Opens and closes the run's files on fixed channels and reads question records into the single
 * buffer in the context. openQuestionStore comes before readQuestion, which reads from the channel
 * it opened and overwrites the record read before. The question count is taken at opening and is
 * not refreshed here when the file changes.
 */
#include "questions/question_store.h"

namespace kwz {

namespace {
constexpr int kUserVoteRecordLength = 8;
}

void describeStoreChannels(DosFiles& files) {
    files.describeChannel(kPathsChannel, "the paths file");
    files.describeChannel(kUserFileChannel, "the user file");
    files.describeChannel(kQuestionChannel, "the question file");
    files.describeChannel(kAnswersChannel, "the answers file");  // the compaction's copy only before it
    files.describeChannel(kAnswerMenuChannel, "the answer menu");
    files.describeChannel(kResultsScreenChannel, "the results display");
    files.describeChannel(kVoteCountChannel, "the vote-count file");
    files.describeChannel(kUserVoteChannel, "the user vote file");
    files.describeChannel(kLockChannel, "the lock file");
}

// Closing both channels first lets a caller reopen the store. The count is a whole-number
// division, so a file of three records and a partial fourth gives 3.
void openQuestionStore(RunContext& ctx) {
    closeQuestionStore(ctx);
    ctx.files.openRecord(questionFileName(ctx), kQuestionChannel, QuestionRecord::kSize, Access::Default);
    ctx.questionCount = static_cast<std::int32_t>(ctx.files.fileLength(kQuestionChannel) / QuestionRecord::kSize);
    ctx.files.openRecord(userVoteFileName(ctx), kUserVoteChannel, kUserVoteRecordLength, Access::Default);
}

void closeQuestionStore(RunContext& ctx) {
    ctx.files.closeChannel(kQuestionChannel);
    ctx.files.closeChannel(kUserVoteChannel);
}

// Channel 31 is also kQuestionTempChannel, so this closes whichever file is open there.
void closeAnswersFile(RunContext& ctx) { ctx.files.closeChannel(kAnswersChannel); }
void closeAnswerMenu(RunContext& ctx) { ctx.files.closeChannel(kAnswerMenuChannel); }
void closeResultsScreen(RunContext& ctx) { ctx.files.closeChannel(kResultsScreenChannel); }

void readQuestion(RunContext& ctx, std::int32_t n) { ctx.files.readRecord(kQuestionChannel, n, ctx.question.bytes); }

}  // namespace kwz
