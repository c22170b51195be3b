/*
 * Writes the results site, either at once from the board's files or at the end of a nightly run
 * from the figures its observer collected. Both ways ask the SiteWriter for a refusal first, share
 * the title, colours and messages, and turn a RunError into a line on the error stream and an exit
 * status.
 */
#include "app/results_site_option.h"

#include <algorithm>
#include <filesystem>

#include "app/board_view.h"
#include "format/run_error.h"
#include "night/exit_status.h"
#include "terminal/colour_table.h"
#include "terminal/escape_text.h"

namespace kwz {

namespace {

ColourTable coloursOf(const CommandLine& line) {
    ColourTable colours = ColourTable::defaults();
    if (line.colours) colours.apply(*line.colours);  // checked by the command line
    return colours;
}

// The board's directory name unless the sysop named the site.
SiteFacts siteFacts(const CommandLine& line, Host& host, bool countedByTheRun) {
    // filename() is empty for a path that ends in a separator, such as "/", so the whole directory
    // then serves as the title. A title the sysop gave is kept even when empty.
    std::string title = line.siteTitle.value_or(std::filesystem::path(host.workingDirectory).filename().string());
    if (title.empty() && !line.siteTitle) title = host.workingDirectory;
    return SiteFacts{escapeHostText(title), host.wallClock(), countedByTheRun};
}

std::string where(const SiteWriter& writer) { return escapeHostText(writer.directory().string()); }

// What a failed write left in the directory.
std::string whatItKeeps(const SiteWriter& writer) {
    // The wording depends on how far the writer got, so this is to be asked after the write has
    // failed.
    return writer.leftPartlyReplaced() ? " holds some pages of the new site beside the old ones (each page whole); "
                                         "the next --html replaces the rest"
                                       : " keeps the site it had";
}

bool refusedBy(const SiteWriter& writer, Host& host) {
    const auto problem = writer.refusal();
    if (problem) host.err << "kwzmaint: --html: " << escapeHostText(*problem) << '\n';
    return problem.has_value();
}

void reportWritten(const CommandLine& line, Host& host, const SiteWriter& writer,
                   const std::vector<PollQuestion>& questions) {
    if (line.quiet) return;
    // Questions without results still count in the total: 5 questions, 2 of them uncounted, print
    // "5 questions" and "2 without results yet".
    const std::size_t waiting = static_cast<std::size_t>(
        std::count_if(questions.begin(), questions.end(), [](const PollQuestion& q) { return !q.hasResults; }));
    host.out << "Results site of " << questions.size() << (questions.size() == 1 ? " question" : " questions")
             << " written to " << escapeHostText((writer.directory() / "index.html").string());
    if (waiting > 0) host.out << " (" << waiting << " without results yet: the nightly run has not counted them)";
    host.out << '\n';
}

}  // namespace

int exportResultsSite(const CommandLine& line, Host& host) {
    SiteWriter writer(*line.htmlDir, host.processId);
    if (refusedBy(writer, host)) return kExitBadCommandLine;
    BoardView view(line, host);
    try {
        // The export runs as an argument of reportWritten, so a RunError from it skips the success
        // line and goes to the handler below.
        reportWritten(line, host, writer,
                      exportBoardSite(view.context, writer, coloursOf(line), siteFacts(line, host, false)));
        return kExitCompleted;
    } catch (const RunError& error) {
        host.err << "kwzmaint: --html: error " << error.code() << ": " << escapeHostText(error.detail()) << "; "
                 << where(writer) << whatItKeeps(writer) << '\n';
        return kExitFatal;
    }
}

// htmlDir is dereferenced unchecked: build this only when the option was given, as runOutputs
// does.
NightlySite::NightlySite(const CommandLine& line, Host& host)
    : line_(line), host_(host), writer_(*line.htmlDir, host.processId) {}

bool NightlySite::refused() { return refusedBy(writer_, host_); }

int NightlySite::finish(const RunOutcome& outcome, int status) {
    if (outcome.status != RunStatus::Completed) {
        host_.err << "kwzmaint: --html: the run did not complete, so " << where(writer_) << " keeps the site it had\n";
        return status;
    }
    // A run without a board also has the status Completed, so it needs its own test, or the old
    // site would be replaced from a run that had no board.
    if (outcome.noBoard) {
        host_.err << "kwzmaint: --html: the run found no board, so " << where(writer_) << " keeps the site it had\n";
        return status;
    }
    try {
        const std::vector<PollQuestion> questions = pollQuestionsFrom(tallied_.questions());
        writeResultsSite(writer_, questions, coloursOf(line_), siteFacts(line_, host_, true));
        reportWritten(line_, host_, writer_, questions);
        return status;
    } catch (const RunError& error) {
        host_.err << "kwzmaint: --html: error " << error.code() << ": " << escapeHostText(error.detail()) << "; "
                  << where(writer_) << whatItKeeps(writer_) << '\n';
        // Only a completed status becomes fatal; a status that already tells of something else is
        // passed on unchanged.
        return status == kExitCompleted ? kExitFatal : status;
    }
}

}  // namespace kwz
