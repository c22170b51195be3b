#pragma once

#include "app/command_line.h"
#include "app/flushing_clock.h"
#include "app/host.h"
#include "night/nightly_run.h"
#include "questions/board_stack.h"
#include "report/dry_run_report.h"
#include "report/plain_log.h"
#include "report/warning_list.h"
#include "terminal/terminal_renderer.h"

namespace kwz {

// The parts of a nightly run put together as the command line asks: the
// board's stack over the host's disk (its changes kept in memory for
// --dry-run), on a terminal the console's renderer; the plain log or the
// dry-run report.
// --report - : the JSON document on standard output.
inline constexpr const char* kReportToStandardOutput = "-";

class Wiring {
public:
    Wiring(const CommandLine& line, Host& host);

    // Another listener to the run (the JSON report, the site, the metrics), before run().
    void addObserver(RunObserver& observer) { board.listen(observer); }

    // The night the command line asks for, then its end reported.
    RunOutcome run(const CommandLine& line);

    // The log's last line, once the exit status is final (the report and
    // the site are written).
    void finishLog(const RunOutcome& outcome, int exitStatus);
    // Since the run began.
    double elapsedSeconds();

    FlushingClock& clock() { return runClock; }
    const RunContext& context() const { return board.context; }
    bool reportOnStandardOutput() const { return shown.reportOnOut; }
    bool drawsTheScreen() const { return shown.onTerminal; }

    // Where and how the run shows itself, as the command line and the host decide.
    struct Presentation {
        bool dryRun = false;
        bool quiet = false;
        bool reportInFile = false;  // --report FILE: every warning is in the file
        bool reportOnOut = false;   // --report -: the document is standard output, the text goes to the error stream
        bool onTerminal = false;
    };

private:
    // The run's end for the sysop: the final frame on a terminal, the fatal
    // line and its detail (or the timeout) on the error stream otherwise.
    void report(const RunOutcome& outcome);

    std::ostream& textOut() const;
    bool logged() const;

    // Built in this order: the clock flushes the board's console to the renderer.
    Host& host;
    Presentation shown;
    BoardStack board;  // --dry-run: every change stays in memory
    TerminalRenderer renderer;
    FlushingClock runClock;
    PlainLog log;
    Clock::TimePoint started{};
    DryRunReport dryRunReport;
    WarningList warnings;
};

}  // namespace kwz
