#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "questions/run_phase.h"

namespace kwz {

// What one question's tally showed, for logs and reports.
struct TallySummary {
    struct Answer {
        std::string text;
        std::int32_t votes = 0;
        float percent = 0.0f;
    };
    std::int32_t number = 0;
    std::string dateEntered;   // as stored
    std::string authorName;    // the 40 bytes as read
    std::string questionText;  // trimmed
    std::int32_t notVotedCount = 0;
    float notVotedPercent = 0.0f;
    std::int64_t voteRecords = 0;
    std::int32_t userCount = 0;
    std::vector<Answer> answers;
};

// Events of the run for the plain log, the dry run and the JSON report.
// Every hook does nothing by default.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // A step begins: its phase, and the line that tells the sysop about it.
    virtual void onStep(RunPhase /*phase*/, std::string_view /*description*/) {}
    // code: a stable name of the kind of warning ("user-file-missing") for
    // monitoring, beside the text for the sysop.
    virtual void onWarning(std::string_view /*code*/, std::string_view /*text*/) {}
    // A warning that must reach the sysop even in a quiet run (the run may
    // have worked on the wrong directory); everywhere else it is a warning.
    virtual void onAlert(std::string_view code, std::string_view text) { onWarning(code, text); }
    virtual void onQuestionRemoved(std::int32_t /*oldNumber*/) {}
    virtual void onQuestionKept(std::int32_t /*oldNumber*/, std::int32_t /*newNumber*/) {}
    // Files by DOS full form, each with its host path beside it.
    virtual void onFileDeleted(std::string_view /*dosName*/, std::string_view /*hostPath*/) {}
    virtual void onFileRenamed(std::string_view /*fromDosName*/, std::string_view /*fromHostPath*/,
                               std::string_view /*toDosName*/, std::string_view /*toHostPath*/) {}
    virtual void onQuestionTallied(const TallySummary& /*summary*/) {}
};

}  // namespace kwz
