/*
 * Builds the findings that the board checks report and the phrase for how the run would end.
 * findingAbout looks up the host path through the run's drive map and hands over to findingAt,
 * which fills in the record.
 */
#include "tools/board_finding.h"

#include <utility>

#include "format/error_codes.h"
#include "format/run_error.h"

namespace kwz {

BoardFinding findingAbout(const RunContext& ctx, BoardFinding::Severity severity, const PlannedQuestion* question,
                          const std::string& dosName, std::string text) {
    // Stays empty for an empty name or a failed resolve; the finding is made either way.
    std::string hostPath;
    if (!dosName.empty()) {
        try {
            hostPath = ctx.files.resolve(dosName).hostPath;
        } catch (const RunError&) {
            // its directory is missing: the finding names the file as the run does
        }
    }
    return findingAt(severity, question, dosName, std::move(hostPath), std::move(text));
}

BoardFinding findingAt(BoardFinding::Severity severity, const PlannedQuestion* question, std::string dosName,
                       std::string hostPath, std::string text) {
    BoardFinding finding;
    finding.severity = severity;
    // Without a question both numbers keep their default 0.
    if (question) {
        finding.question = question->number;
        finding.numberAfterCompaction = question->newNumber;
    }
    finding.dosName = std::move(dosName);
    finding.hostPath = std::move(hostPath);
    finding.text = std::move(text);
    return finding;
}

std::string runWouldStopWith(int code) {
    return "the run would stop with error " + std::to_string(code) + " (" + std::string(code::meaning(code)) + ")";
}

}  // namespace kwz
