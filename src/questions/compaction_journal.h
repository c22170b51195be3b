#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "questions/compaction_plan.h"

namespace kwz {

// The journal's bytes: a magic, the payload's length and CRC, then the plan.
// Padded with zero bytes to whole blocks of kJournalBlock.
inline constexpr int kJournalBlock = 512;

std::string encodeJournal(const CompactionPlan& plan);

// The plan, or nothing when the bytes are not a whole journal (torn while
// being written, or not ours): then nothing of the plan has been done.
std::optional<CompactionPlan> decodeJournal(std::string_view bytes);

}  // namespace kwz
