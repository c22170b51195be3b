#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/poll_results.h"

namespace kwz {

// "question-3.html": the page of whichever question has number 3 now.
std::string questionPageName(std::int32_t number);

// The page that stays with a question when the compaction renumbers it, so
// a link from elsewhere keeps naming the same question: the question's text
// as letters and digits, then a hash of its date and text,
// "q-which-evening-suits-the-weekly-chat-best-6f1c02d4.html". Never change
// how it is made: every link to the site depends on it.
std::string permanentPageName(const PollQuestion& question);

// Each question's permanent page, in the order given; of questions with the
// same date and text, the second gets "-2" before ".html", and so on.
std::vector<std::string> permanentPageNames(const std::vector<PollQuestion>& questions);

}  // namespace kwz
