#pragma once

#include <optional>
#include <string>

#include "questions/compaction_plan.h"
#include "questions/run_context.h"

namespace kwz {

inline constexpr Channel kJournalChannel = 35;

// How far a journaled compaction got. The stage is the journal's file name,
// so moving on to the next stage is one atomic rename of a complete file.
enum class JournalStage {
    SettingAside,  // KWZVOTE.JNL: removed questions' files deleted, moving files set aside
    Placing,       // KWZVOTE.JN2: set-aside files put under their new names, question file installed
};

struct PendingCompaction {
    CompactionPlan plan;
    JournalStage stage = JournalStage::SettingAside;
};

std::string journalFileName(const RunContext& ctx, JournalStage stage);
// KWZVOTE.JNX: a journal being written to replace the one on disk.
std::string journalCopyFileName(const RunContext& ctx);

// The bytes of the journal of that stage, or nothing when there is none.
std::optional<std::string> readJournalBytes(RunContext& ctx, JournalStage stage);

// Removes a KWZVOTE.JNL cut short while it was written (before any change), saying so.
void removeTornJournal(RunContext& ctx);

// Each returns once its change is durable.
void writeJournal(RunContext& ctx, const CompactionPlan& plan);
void advanceJournal(RunContext& ctx);
// Puts a whole new journal of the first stage in place of the one at `stage`
// (written beside it as KWZVOTE.JNX first, so a stop leaves one or the other).
void replaceJournal(RunContext& ctx, const CompactionPlan& plan, JournalStage stage);
void removeJournal(RunContext& ctx);

}  // namespace kwz
