#pragma once

#include <cstdint>
#include <string>

#include "tools/board_check.h"

namespace kwz {

// --check --report: the findings as one JSON document, for a monitoring job
// to scrape. One entry per finding (a finding about several questions is
// one entry per question), texts made valid UTF-8 as in the run's report.
// The document as written, like the run's report.
std::string checkReportText(const BoardCheck& check, int exitStatus, std::int16_t node);

}  // namespace kwz
