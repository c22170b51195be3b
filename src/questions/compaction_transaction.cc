#include "questions/compaction_transaction.h"

#include "questions/compaction_scan.h"
#include "questions/compaction_steps.h"
#include "questions/crc32.h"
#include "questions/journal_replan.h"
#include "questions/question_reader.h"
#include "questions/question_store.h"

namespace kwz {

namespace {

// KWZVOTE.TMP is gone only once it has replaced KWZVOTE.QTN.
void installQuestionFile(RunContext& ctx) {
    const auto temp = questionTempFileName(ctx);
    if (fileSizeProbe(ctx.files, temp) > -1) ctx.files.replaceFile(temp, questionFileName(ctx));
}

// Until the copy replaces it, KWZVOTE.QTN still holds the records the plan
// was made from. A repeat makes the copy again from them: the KWZVOTE.TMP the
// journal was written after may be gone since (deleted by hand) or be a copy
// that an earlier repeat left half made. Records after the planned ones
// (added by the door since) follow the kept ones as they are.
void remakeQuestionTemp(RunContext& ctx, const CompactionPlan& plan) {
    openQuestionStore(ctx);
    QuestionScan scan;
    forEachQuestion(ctx, ctx.questionCount, [&](std::int32_t n, const QuestionRecord& record) {
        scan.deleted.push_back(n <= plan.plannedCount() && isDeletedQuestion(record));
    });
    closeQuestionStore(ctx);
    const auto temp = questionTempFileName(ctx);
    ctx.files.trap().lowerNotFoundFlag();
    (void)ctx.files.deleteFileIfPresent(temp);  // no probe first: a share may refuse a file just closed
    writeQuestionTemp(ctx, scan);
}

void carryOut(RunContext& ctx, const PendingCompaction& pending, StageRun run) {
    const auto& plan = pending.plan;
    if (pending.stage == JournalStage::SettingAside) {
        setAsideFiles(ctx, plan, run);
        // The set-aside files must be on disk before the journal says so.
        syncPlanDirectories(ctx, plan);
        advanceJournal(ctx);
    }
    placeFiles(ctx, plan);
    installQuestionFile(ctx);
    syncPlanDirectories(ctx, plan);
    removeJournal(ctx);
}

}  // namespace

void finishCompaction(RunContext& ctx, const PendingCompaction& pending, bool questionFileInstalled) {
    if (!questionFileInstalled) remakeQuestionTemp(ctx, pending.plan);
    carryOut(ctx, pending, StageRun::Repeat);
}

PendingCompaction carryAddedQuestionsAlong(RunContext& ctx, const PendingCompaction& pending, std::int32_t added) {
    auto plan = pending.plan;
    std::vector<std::int32_t> removed;
    openQuestionStore(ctx);
    forEachQuestion(ctx, plan.oldCount + added, [&](std::int32_t n, const QuestionRecord& record) {
        if (n <= plan.plannedCount() && isDeletedQuestion(record)) removed.push_back(n);
        if (n <= plan.oldCount) return;
        // Added records are copied as they are: both digests cover them.
        const std::string_view bytes(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
        plan.plannedDigest = crc32(bytes, plan.plannedDigest);
        plan.copyDigest = crc32(bytes, plan.copyDigest);
    });
    closeQuestionStore(ctx);
    if (!plan.removed) plan.removed = std::move(removed);
    // Past the first stage some moves may have been placed: only the added ones are still to be set aside.
    if (pending.stage == JournalStage::Placing) plan.firstSetAside = static_cast<std::uint32_t>(plan.moves.size());
    (void)carryAddedQuestions(ctx, plan, added);  // the inspection found nothing in their way
    replaceJournal(ctx, plan, pending.stage);
    return PendingCompaction{plan, JournalStage::SettingAside};
}

void runCompaction(RunContext& ctx, const CompactionPlan& plan) {
    writeJournal(ctx, plan);
    carryOut(ctx, PendingCompaction{plan, JournalStage::SettingAside}, StageRun::First);
}

}  // namespace kwz
