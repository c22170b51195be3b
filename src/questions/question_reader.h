#pragma once

#include <cstdint>
#include <functional>

#include "questions/question_record.h"
#include "questions/run_context.h"

namespace kwz {

// Calls visit(n, record) for records 1 to count of the question file open on
// channel 30, reading many records per request. Bytes past the end of the
// file read as zero, as a record read would give them.
void forEachQuestion(RunContext& ctx, std::int32_t count,
                     const std::function<void(std::int32_t, const QuestionRecord&)>& visit);

}  // namespace kwz
