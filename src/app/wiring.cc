/*
 * Joins the board, the console renderer, the log and the dry-run report into one nightly run. The
 * Presentation is settled first, and it decides whether changes reach the disk, who listens to the
 * board and which stream carries the text. run() carries out the night and reports its end, and
 * finishLog() closes the log later, when the exit status is final.
 */
#include "app/wiring.h"

#include <chrono>

#include "app/drive_roots.h"
#include "night/node_number.h"
#include "report/outcome_text.h"
#include "terminal/escape_text.h"
#include "tools/board_permissions.h"

namespace kwz {

namespace {

// What the dry run would leave: a verdict for the sysop, on standard output.
void printDryRunVerdict(std::ostream& out, const RunOutcome& outcome) {
    // A run without a board is also Completed, so this case has to come before the plain one.
    if (outcome.status == RunStatus::Completed && outcome.noBoard) {
        out << "Dry run: nothing was changed. The real run would complete with status 4, having found no board:\n"
            << escapeHostText(outcome.message) << '\n';
        return;
    }
    if (outcome.status == RunStatus::Completed) {
        out << "Dry run: nothing was changed. The real run would complete.\n";
        return;
    }
    out << "Dry run: nothing was changed. The real run would stop with:\n"
        << outcome.fatalLine << '\n'
        << escapeHostText(outcome.message) << '\n';
}

// The node as the run will read it, or the text it will fail on.
std::string nodeForTheLog(const std::string& commandTail) {
    // The number is parsed here only for the log's first line; a bad tail must not stop the run at
    // this point, so the error becomes text.
    try {
        return std::to_string(nodeNumberFromTail(commandTail));
    } catch (const RunError&) {
        return "\"" + commandTail + "\" (unreadable)";
    }
}

// Column 80 of row 25 stays free: a glyph there could wrap the cursor onto a new row.
constexpr std::size_t kLastRowWidth = Console::kColumns - 1;

// Where a sysop looking at a 25-row screen finds every warning in full.
std::string wholeWarningsAt(bool onErrorStream, bool inReport) {
    if (onErrorStream && inReport) return "on stderr and in the --report file";
    if (onErrorStream) return "on stderr";
    if (inReport) return "in the --report file";
    return "kept only with --report FILE";
}

Wiring::Presentation presentationOf(const CommandLine& line, const Host& host) {
    Wiring::Presentation shown;
    shown.dryRun = line.dryRun;
    shown.quiet = line.quiet;
    shown.reportInFile = line.reportFile && *line.reportFile != kReportToStandardOutput;
    shown.reportOnOut = line.reportFile && *line.reportFile == kReportToStandardOutput;
    // The screen is drawn only when standard output is a terminal that takes cursor addressing and
    // nothing else claims it: not --quiet, not a dry run, not the JSON document.
    shown.onTerminal = !line.quiet && !line.dryRun && !shown.reportOnOut && host.outIsTerminal &&
                       terminalTakesCursorAddressing(host.term ? host.term->c_str() : nullptr);
    return shown;
}

}  // namespace

// Members are initialised in the order the class declares them: shown comes before the board, log
// and report that depend on it, and the renderer before the clock that takes its address.
Wiring::Wiring(const CommandLine& line, Host& runHost)
    : host(runHost), shown(presentationOf(line, runHost)),
      board(host.fs, host.workingDirectory, shown.dryRun ? BoardWrites::InMemory : BoardWrites::ToFileSystem),
      renderer(host.out, host.clock, host.renderer),
      runClock(host.clock, shown.onTerminal ? &renderer : nullptr, board.console),
      log(textOut(), host.err, line.quiet || shown.onTerminal, !shown.onTerminal), dryRunReport(textOut()) {
    mapDrives(board.drives, line.drives, host.workingDirectory);
    if (shown.onTerminal) {
        board.console.setListener(&renderer);
        board.listen(warnings);
    }
    // Either the dry-run report or the log listens, not both. A quiet dry run gets the log.
    if (shown.dryRun && !line.quiet) {
        board.listen(dryRunReport);
    } else {
        board.listen(log);
    }
}

// With --report - the text moves to the error stream, so that standard output holds nothing but
// the JSON document.
std::ostream& Wiring::textOut() const { return shown.reportOnOut ? host.err : host.out; }

// The plain log listens unless the dry-run report or the screen tells the run.
bool Wiring::logged() const { return !shown.onTerminal && !(shown.dryRun && !shown.quiet); }

RunOutcome Wiring::run(const CommandLine& line) {
    NightlyRunOptions options{line.commandTail(), LockOptions{line.lockTimeout}, line.dryRun, line.jobs};
    // The host may have no way to catch stop signals; stopRequested then keeps its default.
    if (host.catchStopSignals) options.stopRequested = host.catchStopSignals();
    options.lock.ownLockHeld = host.ownLockHeld;
    options.beforeChanges = refuseWhatTheRunMayNotDo;
    // Set before the night begins, as elapsedSeconds() measures from here; before run() its result
    // means nothing.
    started = runClock.now();
    if (logged()) log.begin(runClock.wallNow(), nodeForTheLog(options.commandTail), host.workingDirectory);
    const RunOutcome outcome = runNightly(board.context, runClock, options);
    report(outcome);
    return outcome;
}

void Wiring::finishLog(const RunOutcome& outcome, int exitStatus) {
    if (!logged()) return;
    log.end(runClock.wallNow(), elapsedSeconds(), outcomeText(outcome, exitStatus));
}

double Wiring::elapsedSeconds() { return std::chrono::duration<double>(runClock.now() - started).count(); }

void Wiring::report(const RunOutcome& outcome) {
    if (shown.onTerminal) {
        renderer.finish(board.console,
                        warnings.summary(kLastRowWidth, wholeWarningsAt(!host.errIsTerminal, shown.reportInFile)));
        // When the error stream is the same kind of terminal and no room is left below the frame,
        // the warnings are not printed; the summary on the last row then says where to find them.
        if (renderer.roomBelowTheScreen() || !host.errIsTerminal) {
            for (const auto& warning : warnings.warnings())
                host.err << "kwzmaint: warning: " << escapeHostText(warning) << '\n';
        }
    }
    if (shown.dryRun && !shown.quiet) {
        printDryRunVerdict(textOut(), outcome);
        return;
    }
    if (shown.onTerminal) return;  // the screen shows it
    // A completed run prints nothing here: its last line comes from finishLog().
    if (outcome.status == RunStatus::Fatal) {
        log.fatal(outcome.fatalLine, outcome.message);
    } else if (outcome.status == RunStatus::LockTimeout || outcome.status == RunStatus::Stopped) {
        log.error(outcome.message);
    }
}

}  // namespace kwz
