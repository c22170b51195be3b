#include "questions/compaction.h"

#include <algorithm>

#include "questions/compaction_plan.h"
#include "questions/compaction_progress.h"
#include "questions/compaction_scan.h"
#include "questions/compaction_transaction.h"
#include "questions/question_store.h"

namespace kwz {

namespace {

constexpr std::int32_t kLastDistinctAnswersNumber = 999;

void finishPendingCompaction(RunContext& ctx) {
    auto pending = readJournal(ctx, TornJournal::Remove);
    if (!pending) return;
    ctx.observer.onWarning("Finishing the compaction an earlier run left half done");
    finishCompaction(ctx, *pending);
}

// A KWZVOTE.TMP holding more questions than KWZVOTE.QTN (a missing one holds
// none) is what a run stopped between deleting the question file and renaming
// its copy leaves behind: the only copy of the questions, to be installed,
// never deleted. One without a whole record keeps nothing and is removed.
void rescueOrphanedQuestionTemp(RunContext& ctx) {
    const auto temp = questionTempFileName(ctx);
    auto tempSize = fileSizeProbe(ctx.files, temp);
    if (tempSize < 0) return;
    auto questionSize = std::max<std::int64_t>(fileSizeProbe(ctx.files, questionFileName(ctx)), 0);
    if (tempSize / QuestionRecord::kSize <= questionSize / QuestionRecord::kSize) return;
    ctx.files.replaceFile(temp, questionFileName(ctx));
    ctx.files.syncDirectoryOf(temp);
    ctx.observer.onWarning("KWZVOTE.TMP held more questions than KWZVOTE.QTN: an earlier run stopped before "
                           "installing it, so it is now the question file");
}

void removeLeftoverQuestionTemp(RunContext& ctx) {
    const auto temp = questionTempFileName(ctx);
    if (fileSizeProbe(ctx.files, temp) < 0) return;
    ctx.files.deleteFile(temp);
    if (!ctx.notFoundFlag()) ctx.observer.onFileDeleted(ctx.files.resolve(temp).fullForm);
}

void warnAboutSharedAnswersFiles(RunContext& ctx) {
    if (ctx.questionCount <= kLastDistinctAnswersNumber) return;
    ctx.observer.onWarning("The board holds " + std::to_string(ctx.questionCount) +
                           " questions: numbers above 999 share answers files (KWZVANSR.1234 is KWZVANSR.123)");
}

std::string questionFileFullForm(RunContext& ctx, QuestionFileKind kind, std::int32_t number) {
    auto n = questionNumberText(number);
    switch (kind) {
        case QuestionFileKind::AnswerMenu: return ctx.files.resolve(answerMenuName(ctx, n)).fullForm;
        case QuestionFileKind::ResultsScreen: return ctx.files.resolve(resultsScreenName(ctx, n)).fullForm;
        case QuestionFileKind::AnswersFile: break;
    }
    return ctx.files.resolve(answersFileName(ctx, n)).fullForm;
}

std::string directoryFullForm(RunContext& ctx, const std::string& prefix) {
    auto full = ctx.files.resolve(prefix + "KWZVOTE.QTN").fullForm;
    return full.substr(0, full.find_last_of('\\') + 1);
}

// Files are compared by full form, but the plan is carried out (and replayed
// from the journal) through the directory names the run itself formed: the
// full form of a host working directory with long names does not resolve
// back through the 8.3 rule.
void nameDirectoriesAsTheRunDoes(RunContext& ctx, CompactionPlan& plan) {
    const std::string dataFull = directoryFullForm(ctx, ctx.dataDir);
    const std::string menuFull = directoryFullForm(ctx, ctx.menuDir);
    for (auto& directory : plan.directories) {
        if (directory == dataFull) directory = ctx.dataDir;
        else if (directory == menuFull) directory = ctx.menuDir;
    }
}

// What a second look at the compacted file would show: every kept record again, from 1.
void showSecondPass(RunContext& ctx, std::int32_t newCount) {
    for (std::int32_t n = 1; n <= newCount; ++n) showCompactionProgress(ctx.console, n);
}

void recount(RunContext& ctx) {
    openQuestionStore(ctx);
    closeQuestionStore(ctx);
}

}  // namespace

void compactQuestions(RunContext& ctx) {
    finishPendingCompaction(ctx);
    rescueOrphanedQuestionTemp(ctx);
    recount(ctx);
    removeLeftoverQuestionTemp(ctx);
    warnAboutSharedAnswersFiles(ctx);

    auto scan = scanQuestions(ctx);
    if (scan.needsRewrite()) {
        auto plan = planCompaction(scan.deleted, [&ctx](QuestionFileKind kind, std::int32_t number) {
            return questionFileFullForm(ctx, kind, number);
        });
        nameDirectoriesAsTheRunDoes(ctx, plan);
        writeQuestionTemp(ctx, scan);
        runCompaction(ctx, plan);
        if (plan.newCount < plan.oldCount) showSecondPass(ctx, plan.newCount);
    }
    recount(ctx);
}

bool compactionPending(RunContext& ctx) { return readJournal(ctx, TornJournal::Keep).has_value(); }

}  // namespace kwz
