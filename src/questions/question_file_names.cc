/*
 * Forms the names under which the run opens its files. Fixed files are dataDir plus a leaf, joined
 * without a separator because dataDir is empty or already ends in a backslash. Per-question names
 * go through runNameOf, so their directory and pattern come from the table of file kinds.
 */
#include "questions/board_file_names.h"

#include "questions/question_files.h"
#include "questions/run_context.h"

namespace kwz {

std::string questionNumberText(std::int32_t number) { return std::to_string(number); }

std::string questionFileName(const RunContext& ctx) { return ctx.dataDir + "KWZVOTE.QTN"; }
std::string questionTempFileName(const RunContext& ctx) { return ctx.dataDir + "KWZVOTE.TMP"; }
std::string oldQuestionFileName(const RunContext& ctx) { return ctx.dataDir + "KWZVOTE.OLD"; }
std::string userVoteFileName(const RunContext& ctx) { return ctx.dataDir + "KWZVUSER.DAT"; }
std::string userFileName(const RunContext& ctx) { return ctx.dataDir + "userfile.dat"; }

std::string answerMenuName(const RunContext& ctx, const std::string& n) {
    return runNameOf(ctx, QuestionFileKind::AnswerMenu, n);
}
std::string resultsScreenName(const RunContext& ctx, const std::string& n) {
    return runNameOf(ctx, QuestionFileKind::ResultsScreen, n);
}
// The number is the extension here, and DOS keeps three digits of it: "1000" names the same file
// as "100".
std::string answersFileName(const RunContext& ctx, const std::string& n) {
    return runNameOf(ctx, QuestionFileKind::AnswersFile, n);
}
std::string voteCountFileName(const RunContext& ctx, const std::string& n) {
    return runNameOf(ctx, QuestionFileKind::VoteCounts, n);
}

}  // namespace kwz
