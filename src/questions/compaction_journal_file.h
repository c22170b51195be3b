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

enum class TornJournal { Keep, Remove };

// The journal on disk, if a whole one is there. A torn one (the run stopped
// while writing it, before any step) is left alone or removed as asked.
std::optional<PendingCompaction> readJournal(RunContext& ctx, TornJournal torn);

// Each returns once its change is durable.
void writeJournal(RunContext& ctx, const CompactionPlan& plan);
void advanceJournal(RunContext& ctx);
void removeJournal(RunContext& ctx);

}  // namespace kwz
