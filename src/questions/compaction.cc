#include "questions/compaction.h"

#include <algorithm>

#include "format/error_codes.h"
#include "questions/case_duplicates.h"
#include "questions/compaction_board_names.h"
#include "questions/compaction_plan.h"
#include "questions/compaction_progress.h"
#include "questions/compaction_scan.h"
#include "questions/compaction_transaction.h"
#include "questions/journal_inspection.h"
#include "questions/question_store.h"
#include "questions/staging_files.h"

namespace kwz {

namespace {

constexpr std::int32_t kLastDistinctAnswersNumber = 999;

void warnMadeElsewhere(RunContext& ctx, const JournalInspection& inspection) {
    std::string paths;
    for (const auto& d : inspection.madeUnder) paths += (paths.empty() ? "" : ", ") + d;
    ctx.observer.onWarning("journal-made-elsewhere",
                           ctx.files.resolve(inspection.name).fullForm + " was made under other paths (" + paths +
                               "): the board was moved with the compaction pending, so it is finished in the data and "
                               "display directories of syspaths.cfg; nothing is done in the old place");
}

void warnCarried(RunContext& ctx, const CompactionPlan& plan, std::int32_t added) {
    const auto firstOld = plan.oldCount - added + 1, firstNew = plan.newCount - added + 1;
    const auto range = [](std::int32_t first, std::int32_t count) {
        return std::to_string(first) + (count > 1 ? " to " + std::to_string(first + count - 1) : "");
    };
    ctx.observer.onWarning("added-questions-carried",
                           "The door added question" + std::string(added > 1 ? "s " : " ") + range(firstOld, added) +
                               " while the compaction waited: " + (added > 1 ? "they become " : "it becomes ") +
                               range(firstNew, added) + (added > 1 ? ", each with its files" : ", with its files"));
}

// A journal is carried out only where it fits the board; one that does not
// (or a directory under the compaction's own names) ends the run before
// anything changed.
void finishPendingCompaction(RunContext& ctx) {
    auto inspection = inspectJournal(ctx);
    if (stopsTheRun(inspection.verdict)) {
        throw RunError(code::kPathAccessError, kJournalRefused, ctx.files.resolve(inspection.name).fullForm,
                       ctx.files.resolve(inspection.name).hostPath, inspection.why);
    }
    if (inspection.verdict == JournalVerdict::Torn) removeTornJournal(ctx);
    if (inspection.verdict != JournalVerdict::Pending) return;
    ctx.observer.onWarning("compaction-resumed", "Finishing the compaction an earlier run left half done");
    if (!inspection.madeUnder.empty()) warnMadeElsewhere(ctx, inspection);
    auto pending = std::move(*inspection.pending);
    if (inspection.added > 0) {
        pending = carryAddedQuestionsAlong(ctx, pending, inspection.added);
        warnCarried(ctx, pending.plan, inspection.added);
    }
    finishCompaction(ctx, pending, inspection.questionFileInstalled);
}

std::int64_t wholeRecordsIn(RunContext& ctx, const std::string& path) {
    return std::max<std::int64_t>(fileSizeProbe(ctx.files, path), 0) / QuestionRecord::kSize;
}

// Without a journal a KWZVOTE.TMP is the only copy of the questions just when
// KWZVOTE.QTN holds none: what a run stopped between deleting the question
// file and renaming its copy leaves. It is installed. Beside a question file
// that holds questions it may be anything (a stale copy, another board's), so
// it never replaces it; one holding more questions is kept aside as
// KWZVOTE.OLD for the sysop to look at, and the rest are deleted as leftovers.
void rescueOrphanedQuestionTemp(RunContext& ctx) {
    const auto temp = questionTempFileName(ctx);
    const auto tempRecords = wholeRecordsIn(ctx, temp);
    if (tempRecords == 0) return;
    const auto questionRecords = wholeRecordsIn(ctx, questionFileName(ctx));
    if (questionRecords == 0) {
        ctx.files.replaceFile(temp, questionFileName(ctx));
        ctx.files.syncDirectoryOf(temp);
        ctx.observer.onWarning("question-copy-installed",
                               "KWZVOTE.TMP held questions and KWZVOTE.QTN none: an earlier run stopped before "
                               "installing it, so it is now the question file");
    } else if (tempRecords > questionRecords) {
        ctx.files.replaceFile(temp, oldQuestionFileName(ctx));
        ctx.files.syncDirectoryOf(temp);
        ctx.observer.onWarning("question-copy-kept-aside",
                               "KWZVOTE.TMP held " + std::to_string(tempRecords) + " questions, KWZVOTE.QTN " +
                                   std::to_string(questionRecords) +
                                   ": KWZVOTE.QTN is kept and the other copy moved aside to KWZVOTE.OLD");
    }
}

void removeLeftoverQuestionTemp(RunContext& ctx) {
    const auto temp = questionTempFileName(ctx);
    if (fileSizeProbe(ctx.files, temp) < 0) return;
    keepOtherSpellingsAside(ctx, temp, "would then be taken for the next leftover copy");
    const ResolvedName name = ctx.files.resolve(temp);
    if (ctx.files.deleteFileIfPresent(temp)) ctx.observer.onFileDeleted(name.fullForm, name.hostPath);
}

void warnAboutSharedAnswersFiles(RunContext& ctx) {
    if (ctx.questionCount <= kLastDistinctAnswersNumber) return;
    ctx.observer.onWarning("shared-answers-files",
                           "The board holds " + std::to_string(ctx.questionCount) +
                               " questions: numbers above 999 share answers files (KWZVANSR.1234 is KWZVANSR.123)");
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
        CompactionBoardNames names(ctx);
        auto plan = planCompaction(scan.deleted, names);
        names.nameDirectoriesAsTheRunDoes(plan);
        plan.plannedDigest = scan.recordsDigest;
        plan.copyDigest = scan.keptDigest;
        settleCaseDuplicates(ctx, plan);
        keepStrayStagingFilesAside(ctx);
        writeQuestionTemp(ctx, scan);
        runCompaction(ctx, plan);
        if (plan.newCount < plan.oldCount) showSecondPass(ctx, plan.newCount);
    }
    recount(ctx);
}

bool compactionPending(RunContext& ctx) { return leavesTheBoardHalfDone(inspectJournal(ctx).verdict); }

}  // namespace kwz
