#include "questions/question_store.h"

namespace kwz {

namespace {
constexpr int kUserVoteRecordLength = 8;
}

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

void closeAnswersFile(RunContext& ctx) { ctx.files.closeChannel(kAnswersChannel); }
void closeAnswerMenu(RunContext& ctx) { ctx.files.closeChannel(kAnswerMenuChannel); }
void closeResultsScreen(RunContext& ctx) { ctx.files.closeChannel(kResultsScreenChannel); }

void readQuestion(RunContext& ctx, std::int32_t n) {
    ctx.files.readRecord(kQuestionChannel, n, ctx.question.bytes);
}

}  // namespace kwz
