#pragma once

#include <memory>

#include "app/command_line.h"
#include "app/flushing_clock.h"
#include "app/host.h"
#include "files/overlay_file_system.h"
#include "night/nightly_run.h"
#include "questions/board_stack.h"
#include "report/dry_run_report.h"
#include "report/observer_fanout.h"
#include "report/plain_log.h"
#include "report/warning_list.h"
#include "terminal/terminal_renderer.h"

namespace kwz {

// The parts of a nightly run put together as the command line asks: the
// host's disk (behind an overlay for --dry-run), the drive map, the console
// and, on a terminal, its renderer; the plain log or the dry-run report.
// --report - : the JSON document on standard output.
inline constexpr const char* kReportToStandardOutput = "-";

struct Wiring {
    Wiring(const CommandLine& line, Host& host);

    // The night the command line asks for, then its end reported.
    RunOutcome run(const CommandLine& line);

    // The run's end for the sysop: the final frame on a terminal, the fatal
    // line and its detail (or the timeout) on the error stream otherwise.
    void report(const RunOutcome& outcome, bool quiet);

    // The log's last line, once the exit status is final (the report and
    // the site are written).
    void finishLog(const RunOutcome& outcome, int exitStatus);
    // Since the run began.
    double elapsedSeconds();

    Host& host;
    bool dryRun;
    bool reportInFile;  // --report FILE: every warning is in the file
    bool reportOnOut;   // --report -: the document is standard output, the text goes to the error stream
    std::ostream& textOut;
    bool onTerminal;
    std::unique_ptr<OverlayFileSystem> overlay;  // --dry-run: every change stays in memory
    FileSystem& fs;
    ObserverFanout observers;
    BoardStack board;
    TerminalRenderer renderer;
    FlushingClock runClock;
    PlainLog log;
    bool logged;  // the plain log listens (no dry-run report, no screen)
    Clock::TimePoint started{};
    DryRunReport dryRunReport;
    WarningList warnings;
};

}  // namespace kwz
