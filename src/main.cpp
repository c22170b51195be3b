// kwzmaint: wiring only. Everything the run does is in the layers.

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "files/overlay_file_system.h"
#include "files/posix_file_system.h"
#include "format/console.h"
#include "night/nightly_run.h"
#include "night/node_number.h"
#include "questions/run_context.h"
#include "report/dry_run_report.h"
#include "report/json_report.h"
#include "report/observer_fanout.h"
#include "report/plain_log.h"
#include "report/warning_list.h"
#include "terminal/colour_table.h"
#include "terminal/escape_text.h"
#include "terminal/system_clock.h"
#include "terminal/terminal_renderer.h"
#include "tools/board_check.h"
#include "tools/results_viewer.h"

namespace {

using namespace kwz;

// The run's pauses (the lock wait) first draw what the throttle held back,
// so the waiting message is on the terminal while the run waits.
class FlushingClock : public Clock {
public:
    FlushingClock(Clock& clock, TerminalRenderer* renderer, const Console& console)
        : clock_(clock), renderer_(renderer), console_(console) {}

    TimePoint now() override { return clock_.now(); }
    bool pause(int seconds) override {
        if (renderer_) renderer_->flush(console_);
        return clock_.pause(seconds);
    }

private:
    Clock& clock_;
    TerminalRenderer* renderer_;
    const Console& console_;
};

RendererOptions rendererOptions() {
    RendererOptions options;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) options.terminalRows = size.ws_row;
    return options;
}

std::string hostWorkingDirectory() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    return error ? std::string(".") : path.string();
}

std::string absoluteHostDirectory(const std::string& dir) {
    std::error_code error;
    const auto path = std::filesystem::absolute(dir, error).lexically_normal().string();
    if (error) return dir;
    return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

// What the dry run would leave: a verdict for the sysop, on standard output.
void printDryRunVerdict(const RunOutcome& outcome) {
    if (outcome.status == RunStatus::Completed) {
        std::cout << "Dry run: nothing was changed. The real run would complete.\n";
        return;
    }
    std::cout << "Dry run: nothing was changed. The real run would stop with:\n"
              << outcome.fatalLine << '\n'
              << escapeHostText(outcome.message) << '\n';
}

struct Wiring {
    explicit Wiring(const CommandLine& line)
        : dryRun(line.dryRun),
          onTerminal(!line.quiet && !line.dryRun && isatty(STDOUT_FILENO) == 1),
          overlay(dryRun ? std::make_unique<OverlayFileSystem>(posix) : nullptr),
          fs(overlay ? static_cast<FileSystem&>(*overlay) : posix),
          drives(fs, hostWorkingDirectory()),
          files(fs, drives, trap),
          renderer(std::cout, systemClock, rendererOptions()),
          runClock(systemClock, onTerminal ? &renderer : nullptr, console),
          log(std::cout, std::cerr, line.quiet || onTerminal),
          dryRunReport(std::cout),
          context(files, console, observers) {
        for (const auto& drive : line.drives) drives.mapDrive(drive.letter, absoluteHostDirectory(drive.hostRoot));
        if (onTerminal) {
            console.setListener(&renderer);
            observers.add(warnings);
        }
        if (dryRun && !line.quiet) {
            observers.add(dryRunReport);
        } else {
            observers.add(log);
        }
    }

    // The run's end for the sysop: the final frame on a terminal, the fatal
    // line and its detail (or the timeout) on the error stream otherwise.
    void report(const RunOutcome& outcome, bool quiet) {
        if (onTerminal) {
            renderer.finish(console);
            for (const auto& warning : warnings.warnings()) std::cerr << "warning: " << escapeHostText(warning) << '\n';
        }
        if (dryRun && !quiet) {
            printDryRunVerdict(outcome);
            return;
        }
        if (onTerminal) return;  // the screen shows it
        if (outcome.status == RunStatus::Fatal) {
            log.fatal(outcome.fatalLine, outcome.message);
        } else if (outcome.status == RunStatus::LockTimeout) {
            log.error(outcome.message);
        }
    }

    bool dryRun;
    bool onTerminal;
    PosixFileSystem posix;
    std::unique_ptr<OverlayFileSystem> overlay;  // --dry-run: every change stays in memory
    FileSystem& fs;
    DriveMap drives;
    ErrorTrap trap;
    DosFiles files;
    Console console;
    SystemClock systemClock;
    TerminalRenderer renderer;
    FlushingClock runClock;
    PlainLog log;
    DryRunReport dryRunReport;
    WarningList warnings;
    ObserverFanout observers;
    RunContext context;
};

int runMaintenance(const CommandLine& line) {
    Wiring wiring(line);
    // --report: checked before the run touches anything, written after it,
    // whatever its end; a report that cannot be written fails a completed run.
    std::optional<ReportFile> reportFile;
    std::optional<JsonReport> report;
    if (line.reportFile) {
        reportFile.emplace(wiring.posix, *line.reportFile, std::to_string(getpid()));
        if (const auto problem = reportFile->probe()) {
            std::cerr << "kwzmaint: --report: " << *problem << '\n';
            return kExitBadCommandLine;
        }
        report.emplace(wiring.runClock, [] { return std::chrono::system_clock::now(); }, line.dryRun);
        wiring.observers.add(*report);
    }
    const NightlyRunOptions options{line.commandTail(), LockOptions{line.lockTimeout}, line.dryRun};
    const RunOutcome outcome = runNightly(wiring.context, wiring.runClock, options);
    wiring.report(outcome, line.quiet);
    int status = exitStatus(outcome);
    if (report) {
        if (const auto problem = reportFile->write(reportBytes(report->document(outcome, wiring.context)))) {
            std::cerr << "kwzmaint: " << *problem << '\n';
            if (status == 0) status = 1;
        }
    }
    return status;
}

// --show and --check read the board through an overlay, so not even a
// missing syspaths.cfg is created on the disk.
struct BoardView {
    explicit BoardView(const CommandLine& line)
        : overlay(posix), drives(overlay, hostWorkingDirectory()), files(overlay, drives, trap),
          context(files, console, observer) {
        for (const auto& drive : line.drives) drives.mapDrive(drive.letter, absoluteHostDirectory(drive.hostRoot));
    }

    PosixFileSystem posix;
    OverlayFileSystem overlay;
    DriveMap drives;
    ErrorTrap trap;
    DosFiles files;
    Console console;
    RunObserver observer;
    RunContext context;
};

int showQuestion(const CommandLine& line) {
    BoardView view(line);
    ColourTable colours = ColourTable::defaults();
    if (line.colours) colours.apply(*line.colours);  // checked by the command line
    const bool inColour = showInColour(isatty(STDOUT_FILENO) == 1, line.noColour, std::getenv("NO_COLOR"));
    return showResults(view.context, *line.showQuestion, inColour ? &colours : nullptr, std::cout, std::cerr);
}

int checkTheBoard(const CommandLine& line) {
    BoardView view(line);
    try {
        view.context.nodeNumber = nodeNumberFromTail(line.commandTail());
    } catch (const RunError& error) {
        std::cerr << "kwzmaint: the node number cannot be read (" << escapeHostText(error.detail())
                  << "): the run would stop with error " << error.code() << '\n';
        return 1;
    }
    return printBoardCheck(checkBoard(view.context, view.posix), std::cout, line.quiet);
}

}  // namespace

int main(int argc, char** argv) {
    // A log reader that goes away (kwzmaint | head) must not kill the run halfway.
    std::signal(SIGPIPE, SIG_IGN);
    const ParsedCommandLine parsed = parseCommandLine(argc, argv);
    if (!parsed.commandLine) {
        (parsed.textIsError ? std::cerr : std::cout) << parsed.text;
        return parsed.exitStatus;
    }
    try {
        const CommandLine& line = *parsed.commandLine;
        if (line.showQuestion) return showQuestion(line);
        if (line.check) return checkTheBoard(line);
        return runMaintenance(line);
    } catch (const std::exception& error) {
        std::cerr << "kwzmaint: " << escapeHostText(error.what()) << '\n';
        return 1;
    }
}
