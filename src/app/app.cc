/*
 * Picks one job from the parsed command line, runs it against the host and gives back the exit
 * status. Showing a question and checking the board work on a BoardView, while the nightly run
 * goes through a Wiring. Their messages go to the host's streams, with error texts escaped first.
 * A std::exception that a job lets out becomes one line on the error stream and kExitFatal.
 */
#include "app/app.h"

#include <exception>
#include <optional>
#include <utility>

#include "app/board_view.h"
#include "app/check_report.h"
#include "app/report_target.h"
#include "app/results_site_option.h"
#include "app/run_outputs.h"
#include "app/wiring.h"
#include "night/node_number.h"
#include "report/report_file.h"
#include "terminal/colour_table.h"
#include "terminal/escape_text.h"
#include "tools/board_check.h"
#include "tools/results_viewer.h"

namespace kwz {

namespace {

int runMaintenance(const CommandLine& line, Host& host) {
    Wiring wiring(line, host);
    // Every output is checked before the run touches anything.
    const auto outputs = runOutputs(line, host, wiring);
    // The first refusal returns before wiring.run, so the outputs after it are not asked at all.
    for (const auto& output : outputs) {
        if (output->refused()) return kExitBadCommandLine;
        wiring.addObserver(output->observer());
    }
    const RunOutcome outcome = wiring.run(line);
    int status = exitStatus(outcome);
    // The status is passed along: each output gets what the one before it returned and may replace
    // it. finishLog must come last to see the final value.
    for (const auto& output : outputs) status = output->finish(outcome, status);
    wiring.finishLog(outcome, status);
    return status;
}

int showQuestion(const CommandLine& line, Host& host) {
    BoardView view(line, host);
    ColourTable colours = ColourTable::defaults();
    if (line.colours) colours.apply(*line.colours);  // checked by the command line
    const bool inColour =
        showInColour(host.outIsTerminal, line.noColour, host.noColour ? host.noColour->c_str() : nullptr,
                     host.term ? host.term->c_str() : nullptr);
    return showResults(view.context, *line.showQuestion, inColour ? &colours : nullptr, host.out, host.err);
}

int checkTheBoard(const CommandLine& line, Host& host) {
    BoardView view(line, host);
    // Only a RunError is turned into the node number message here; other exceptions go on to
    // runApp.
    try {
        view.context.nodeNumber = nodeNumberFromTail(line.commandTail());
    } catch (const RunError& error) {
        host.err << "kwzmaint: the node number cannot be read (" << escapeHostText(error.detail())
                 << "): the run would stop with error " << error.code() << '\n';
        return kExitFatal;
    }
    if (const auto warning = nodeNumberWarning(line.commandTail())) {
        host.err << "kwzmaint: warning: " << escapeHostText(*warning) << '\n';
    }
    std::optional<ReportFile> reportFile;
    const bool reportOnOut = line.reportFile && *line.reportFile == kReportToStandardOutput;
    if (line.reportFile && !reportOnOut) {
        // Probed before the check, so a report path that cannot be used ends with
        // kExitBadCommandLine and no findings printed.
        reportFile.emplace(host.fs, *line.reportFile, host.processId);
        const auto problem = reportFile->probe(boardFilesRefusal(line, host));
        if (problem) {
            host.err << "kwzmaint: --report: " << *problem << '\n';
            return kExitBadCommandLine;
        }
    }
    const BoardCheck check = checkBoard(view.context, host.fs);
    // With --report -, the document is standard output and the lines go to the error stream.
    int status = printBoardCheck(check, reportOnOut ? host.err : host.out, line.quiet);
    if (!line.reportFile) return status;
    // The document carries the exit status, so it can only be made once printBoardCheck has
    // returned it.
    const std::string document = checkReportText(check, status, view.context.nodeNumber);
    if (reportOnOut) {
        host.out << document << std::flush;
    } else if (const auto problem = reportFile->write(document)) {
        // The findings are already printed by now, but a failed write still replaces their status
        // with kExitFatal.
        host.err << "kwzmaint: " << *problem << '\n';
        return kExitFatal;
    }
    return status;
}

}  // namespace

int runApp(const CommandLine& line, Host& host) {
    try {
        // The order decides when several options are given: showQuestion wins over check, and both
        // win over htmlDir. htmlDir exports the site alone only without node arguments; with one,
        // the nightly run is started.
        if (line.showQuestion) return showQuestion(line, host);
        if (line.check) return checkTheBoard(line, host);
        if (line.htmlDir && line.nodeArguments.empty()) return exportResultsSite(line, host);
        return runMaintenance(line, host);
    } catch (const std::exception& error) {
        host.err << "kwzmaint: " << escapeHostText(error.what()) << '\n';
        return kExitFatal;
    }
}

}  // namespace kwz
