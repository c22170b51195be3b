/*
 * Turns a finished board check into the text of a JSON document. One pass over the findings both
 * counts them by severity and converts them, so the totals agree with the list. The ordered JSON
 * type keeps the keys in the order written here.
 */
#include "app/check_report.h"

#include "report/json_report.h"
#include "terminal/escape_text.h"

namespace kwz {

namespace {

using json = nlohmann::ordered_json;

const char* severityName(BoardFinding::Severity severity) {
    switch (severity) {
        case BoardFinding::Severity::Error: return "error";
        case BoardFinding::Severity::Warning: return "warning";
        case BoardFinding::Severity::Note: return "note";
    }
    return "error";
}

json findingEntry(const BoardFinding& finding) {
    // Absent values are written as null, so every entry has the same keys. A question number of 0
    // or less means no question and makes both number fields null; question 3 that becomes 2 gives
    // 3 and 2.
    return {
        {"severity", severityName(finding.severity)},
        {"question", finding.question > 0 ? json(finding.question) : json(nullptr)},
        {"numberAfterCompaction", finding.question > 0 ? json(finding.numberAfterCompaction) : json(nullptr)},
        {"file", finding.dosName.empty() ? json(nullptr) : json(reportText(finding.dosName))},
        {"hostPath", finding.hostPath.empty() ? json(nullptr) : json(escapeHostText(finding.hostPath))},
        {"text", escapeHostText(finding.text)},
        {"questionDetail",
         finding.questionDetail.empty() ? json(nullptr) : json(escapeHostText(finding.questionDetail))},
    };
}

}  // namespace

std::string checkReportText(const BoardCheck& check, int exitStatus, std::int16_t node) {
    json findings = json::array();
    // Indexed by the severity's numeric value, so the enumerators must stay within 0 to 2; a
    // fourth one needs a longer array.
    int counts[3] = {0, 0, 0};
    for (const auto& finding : check.findings) {
        ++counts[static_cast<int>(finding.severity)];
        findings.push_back(findingEntry(finding));
    }
    const json document = {
        {"program", "kwzmaint"},
        {"version", KWZ_VERSION},
        {"check", true},
        {"exitStatus", exitStatus},
        {"node", node},
        {"questions", check.questionCount},
        {"questionsMarkedDeleted", check.deletedQuestions},
        {"errors", counts[static_cast<int>(BoardFinding::Severity::Error)]},
        {"warnings", counts[static_cast<int>(BoardFinding::Severity::Warning)]},
        {"notes", counts[static_cast<int>(BoardFinding::Severity::Note)]},
        {"findings", std::move(findings)},
    };
    return reportBytes(document);
}

}  // namespace kwz
