#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "questions/run_context.h"

namespace kwz {

// For a question file whose length is no whole number of 173-byte records:
// what the bytes after the last record are and what becomes of them. None
// for a whole file.
std::optional<std::string> partRecordWarning(std::int64_t length);

// Before the compaction: warns through the observer when the question file
// ends in part of a record.
void warnOfPartQuestionRecord(RunContext& ctx);

}  // namespace kwz
