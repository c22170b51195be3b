#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "questions/run_context.h"

namespace kwz {

// The votes of an answers file that are not empty and name none of the
// question's answers, which the tally counts as voted, for no answer.
struct OutsideVotes {
    std::int64_t count = 0;
    // The first distinct such values in the file, at most as many as asked for.
    std::set<std::int16_t> firstValues;
};

// Reads records 1 to records of channel 31 as the tally reads and counts
// them, and looks at the slots one by one only in blocks that hold an
// outside vote, until it has valuesWanted values.
OutsideVotes findOutsideVotes(RunContext& ctx, std::int64_t records, std::int32_t totalAnswers,
                              std::size_t valuesWanted);

}  // namespace kwz
