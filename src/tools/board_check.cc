/*
 * Turns the findings of a board check into a terminal report and an exit status. checkBoard hands
 * the looking to a BoardChecker; printBoardCheck then merges findings that differ only in their
 * question, prints one line per group and closes with a verdict. The groups hold pointers into the
 * vector of findings, so that vector must stay alive and unchanged while they are printed.
 */
#include "tools/board_check.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/escape_text.h"
#include "tools/board_checker.h"

namespace kwz {

namespace {

// Zero takes the plural too: 0 gives "0 errors", 1 gives "1 error".
std::string plural(std::size_t count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// One finding, or the same finding about several questions (the user file
// of every question, say), which the sysop reads once with the questions listed.
using FindingLine = std::vector<const BoardFinding*>;

// Findings about no question (0) are not merged, even when equal. The question's detail and later
// number stay out of the comparison because questionLabel prints them for each question.
bool sameButForTheQuestion(const BoardFinding& a, const BoardFinding& b) {
    return a.question > 0 && b.question > 0 && a.severity == b.severity && a.dosName == b.dosName &&
           a.hostPath == b.hostPath && a.text == b.text;
}

// Lines keep the order in which their first finding appears. Comparing with the front of a line is
// enough, since its members agree in every compared field.
std::vector<FindingLine> findingLines(const std::vector<BoardFinding>& findings) {
    std::vector<FindingLine> lines;
    for (const auto& finding : findings) {
        const auto same = std::find_if(lines.begin(), lines.end(), [&](const FindingLine& line) {
            return sameButForTheQuestion(*line.front(), finding);
        });
        if (same == lines.end()) {
            lines.push_back({&finding});
        } else {
            same->push_back(&finding);
        }
    }
    return lines;
}

// "3", "3 (user 7)", "3 (user 7; 2 after the compaction)".
std::string questionLabel(const BoardFinding& finding) {
    std::string aside = finding.questionDetail;
    if (finding.numberAfterCompaction != finding.question) {
        aside += (aside.empty() ? "" : "; ") + std::to_string(finding.numberAfterCompaction) + " after the compaction";
    }
    return std::to_string(finding.question) + (aside.empty() ? "" : " (" + escapeHostText(aside) + ")");
}

// "question 3", "questions 1 and 2", "questions 1, 3 (2 after the compaction) and 5".
std::string questionsOf(const FindingLine& line) {
    std::string text = line.size() == 1 ? "question " : "questions ";
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Three questions get ", " and then " and "; two get just " and ".
        if (i > 0) text += i + 1 == line.size() ? " and " : ", ";
        text += questionLabel(*line[i]);
    }
    return text;
}

const char* severityWord(BoardFinding::Severity severity) {
    switch (severity) {
        case BoardFinding::Severity::Error: return "error: ";
        case BoardFinding::Severity::Warning: return "warning: ";
        case BoardFinding::Severity::Note: return "note: ";
    }
    // Reached only by a value that no case names; it is worded as the gravest kind.
    return "error: ";
}

void printFindingLine(const FindingLine& line, std::ostream& out) {
    const BoardFinding& finding = *line.front();
    out << severityWord(finding.severity);
    if (finding.question > 0) out << questionsOf(line) << ", ";
    // The host path wins when both names are set.
    if (!finding.hostPath.empty()) {
        out << escapeHostText(finding.hostPath) << ": ";
    } else if (!finding.dosName.empty()) {
        out << escapeForLog(finding.dosName) << ": ";
    }
    out << escapeHostText(finding.text) << '\n';
}

}  // namespace

BoardCheck checkBoard(RunContext& ctx, FileSystem& hostFiles) { return BoardChecker(ctx, hostFiles).run(); }

int printBoardCheck(const BoardCheck& check, std::ostream& out, bool quiet) {
    // Swallows the explanation, the question count and the verdict when quiet; the finding lines
    // still go to out.
    std::ostringstream discarded;
    std::ostream& about = quiet ? discarded : out;
    about << "Checking the board as tonight's run would find it; nothing is changed.\n"
          << "Question numbers are those the door shows now, before the compaction; where the\n"
          << "compaction will give a question another number, that number follows it.\n";
    // The count also stays 0 when the question file could not be read, so nothing is claimed about
    // it then.
    if (check.questionCount > 0) {
        about << "The question file holds " << plural(static_cast<std::size_t>(check.questionCount), "question");
        if (check.deletedQuestions > 0) {
            about << ", " << check.deletedQuestions << " of them marked deleted (the run removes "
                  << (check.deletedQuestions == 1 ? "it" : "them") << ")";
        }
        about << ".\n";
    }
    // Indexed by the numeric value of Severity, which must stay within 0 to 2. Printed lines are
    // counted, not findings: one error shared by four questions adds 1.
    std::size_t counts[3] = {0, 0, 0};
    for (const auto& line : findingLines(check.findings)) {
        ++counts[static_cast<int>(line.front()->severity)];
        printFindingLine(line, out);
    }
    const std::size_t errors = counts[static_cast<int>(BoardFinding::Severity::Error)];
    const std::size_t warnings = counts[static_cast<int>(BoardFinding::Severity::Warning)];
    const std::size_t notes = counts[static_cast<int>(BoardFinding::Severity::Note)];
    if (check.findings.empty()) {
        about << "No problems found: tonight's run would complete.\n";
    } else {
        about << plural(errors, "error") << ", " << plural(warnings, "warning");
        if (notes > 0) about << ", " << plural(notes, "note");
        about << ": tonight's run would " << (errors == 0 ? "complete" : "not complete") << ".\n";
    }
    // Warnings and notes leave the status at 0.
    return errors == 0 ? 0 : 1;
}

}  // namespace kwz
