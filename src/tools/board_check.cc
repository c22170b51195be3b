/*
 * Turns the findings of a board check into printed lines and an exit status. checkBoard leaves the
 * looking to a BoardChecker that lives for the one call, and printBoardCheck then writes the
 * result to a stream. Errors alone decide the outcome: warnings are printed and counted but leave
 * the status at 0.
 */
#include "tools/board_check.h"

#include <algorithm>
#include <sstream>

#include "terminal/escape_text.h"
#include "tools/board_checker.h"

namespace kwz {

namespace {

std::string plural(std::size_t count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

bool BoardCheck::hasErrors() const {
    return std::any_of(findings.begin(), findings.end(),
                       [](const BoardFinding& f) { return f.severity == BoardFinding::Severity::Error; });
}

BoardCheck checkBoard(RunContext& ctx, FileSystem& hostFiles) { return BoardChecker(ctx, hostFiles).run(); }

int printBoardCheck(const BoardCheck& check, std::ostream& out, bool quiet) {
    // With quiet set, the surrounding text goes to a stream nobody reads, so the code below needs
    // no second branch; the findings go to out either way.
    std::ostringstream discarded;
    std::ostream& about = quiet ? discarded : out;
    about << "Checking the board as tonight's run would find it; nothing is changed.\n"
          << "Question numbers are those the door shows now, before the compaction; where the\n"
          << "compaction will give a question another number, that number follows it.\n";
    // Still 0 when the question file could not be read, so no count is claimed then.
    if (check.questionCount > 0) {
        about << "The question file holds " << plural(static_cast<std::size_t>(check.questionCount), "question");
        if (check.deletedQuestions > 0) {
            about << ", " << check.deletedQuestions << " of them marked deleted (the run removes "
                  << (check.deletedQuestions == 1 ? "it" : "them") << ")";
        }
        about << ".\n";
    }
    std::size_t errors = 0;
    for (const auto& finding : check.findings) {
        const bool error = finding.severity == BoardFinding::Severity::Error;
        if (error) ++errors;
        out << (error ? "error: " : "warning: ");
        // Findings about the whole board have no number above 0 and skip this part. With one
        // deleted question before it, question 7 prints as "question 7 (6 after the compaction),
        // ".
        if (finding.question > 0) {
            out << "question " << finding.question;
            if (finding.numberAfterCompaction != finding.question) {
                out << " (" << finding.numberAfterCompaction << " after the compaction)";
            }
            out << ", ";
        }
        if (!finding.hostPath.empty()) {
            out << escapeHostText(finding.hostPath) << ": ";
        } else if (!finding.dosName.empty()) {
            out << escapeForLog(finding.dosName) << ": ";
        }
        out << escapeHostText(finding.text) << '\n';
    }
    const std::size_t warnings = check.findings.size() - errors;
    if (check.findings.empty()) {
        about << "No problems found: tonight's run would complete.\n";
    } else {
        about << plural(errors, "error") << ", " << plural(warnings, "warning") << ": tonight's run would "
              << (errors == 0 ? "complete" : "not complete") << ".\n";
    }
    return errors == 0 ? 0 : 1;
}

}  // namespace kwz
