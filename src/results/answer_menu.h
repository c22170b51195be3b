#pragma once

#include <string>

#include "questions/run_context.h"

namespace kwz {

// Closes channel 32 and opens the question's answer texts on it for reading.
// False when the file is missing: the channel stays free (53 is absorbed),
// so the first answer's read then ends the run.
[[nodiscard]] bool openAnswerMenu(RunContext& ctx, const std::string& numberText);

// The text of the next answer: one whole line of channel 32.
std::string readAnswerText(RunContext& ctx);

}  // namespace kwz
