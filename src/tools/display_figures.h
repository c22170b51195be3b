#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/poll_results.h"

namespace kwz {

// What a results display (KWZRn.MNU) shows, read back from its lines: the
// author of line 1, the not-voted line and one answer line per answer. A
// line of another shape is passed over, so a display damaged by hand still
// gives what it holds. Counts are the display's text read as a number; the
// vote-count file has the exact ones.
struct DisplayFigures {
    std::string author;
    std::optional<PollQuestion::NotVoted> notVoted;
    std::vector<PollAnswer> answers;
};

DisplayFigures readDisplayFigures(std::string_view displayBytes);

}  // namespace kwz
