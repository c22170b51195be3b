#pragma once

#include <cstdint>
#include <vector>

#include "questions/run_context.h"

namespace kwz {

struct QuestionScan {
    std::vector<bool> deleted;        // [n - 1] for question n
    bool partialRecord = false;       // bytes after the last whole record
    std::uint32_t recordsDigest = 0;  // CRC-32 of every whole record
    std::uint32_t keptDigest = 0;     // CRC-32 of the records kept, in order
    bool needsRewrite() const;
};

// One look at every record: the progress line for each, its decision told to
// the observer, and which questions go.
QuestionScan scanQuestions(RunContext& ctx);

// Writes the records kept by the scan to KWZVOTE.TMP and makes it durable.
void writeQuestionTemp(RunContext& ctx, const QuestionScan& scan);

}  // namespace kwz
