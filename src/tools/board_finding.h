#pragma once

#include <cstdint>
#include <string>

#include "questions/run_context.h"

namespace kwz {

// One thing --check found. An error keeps tonight's run from completing (it
// would stop with a fatal error); a warning looks wrong but the run goes
// through it; a note is no fault at all but tells how the run would go (it
// would wait for another node's lock: a caller is in the door).
struct BoardFinding {
    enum class Severity { Error, Warning, Note };
    Severity severity = Severity::Warning;
    // The question's number as the door shows it now, before the compaction
    // (0: not about one question), and the number the compaction gives it.
    std::int32_t question = 0;
    std::int32_t numberAfterCompaction = 0;
    std::string dosName;   // the file as the run names it (dataDir + name); may be empty
    std::string hostPath;  // where that is on the host, when it can be resolved
    std::string text;
    // What this question adds to a text that several questions share
    // ("user 7"), so the same finding about several questions is one line.
    std::string questionDetail;
};

// A question of the question file as the compaction will treat it.
struct PlannedQuestion {
    std::int32_t number = 0;
    std::int32_t newNumber = 0;  // 0: marked deleted, removed with its files
};

// A finding about the file dosName (and about `question`, unless null),
// placed on the host as the run's drive map would place it; no host path
// where the name cannot be resolved.
BoardFinding findingAbout(const RunContext& ctx, BoardFinding::Severity severity, const PlannedQuestion* question,
                          const std::string& dosName, std::string text);

// The same, where the caller already knows the host path.
BoardFinding findingAt(BoardFinding::Severity severity, const PlannedQuestion* question, std::string dosName,
                       std::string hostPath, std::string text);

// How a finding says the run would end: "the run would stop with error 75
// (Path/File access error)".
std::string runWouldStopWith(int code);

}  // namespace kwz
