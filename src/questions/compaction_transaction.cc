#include "questions/compaction_transaction.h"

#include "questions/compaction_steps.h"
#include "questions/question_store.h"

namespace kwz {

namespace {

// KWZVOTE.TMP is gone only once it has replaced KWZVOTE.QTN.
void installQuestionFile(RunContext& ctx) {
    const auto temp = questionTempFileName(ctx);
    if (fileSizeProbe(ctx.files, temp) > -1) ctx.files.replaceFile(temp, questionFileName(ctx));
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

void finishCompaction(RunContext& ctx, const PendingCompaction& pending) {
    carryOut(ctx, pending, StageRun::Repeat);
}

void runCompaction(RunContext& ctx, const CompactionPlan& plan) {
    writeJournal(ctx, plan);
    carryOut(ctx, PendingCompaction{plan, JournalStage::SettingAside}, StageRun::First);
}

}  // namespace kwz
