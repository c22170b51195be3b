#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kwz {

struct DriveMapping {
    char letter = 'C';
    std::string hostRoot;
};

// Threads of the tally when --jobs is not given: the processors the run may
// use (its affinity, where the host has one), at most kMostDefaultJobs: three workers keep ahead of the run, and more
// only take time from its own thread on a busy machine (measured in bench/).
inline constexpr int kMostDefaultJobs = 4;
inline constexpr int kMostJobs = 64;
int defaultJobs();

// What the sysop asked for on the command line.
struct CommandLine {
    std::vector<std::string> nodeArguments;
    std::vector<DriveMapping> drives;
    bool quiet = false;
    bool dryRun = false;
    std::optional<std::chrono::seconds> lockTimeout;
    std::optional<std::string> reportFile;     // --report: where the JSON report of the run goes
    std::optional<std::string> csvFile;        // --csv: the tallied questions for a spreadsheet
    std::optional<std::string> metricsFile;    // --metrics: the night's figures for Prometheus
    std::optional<std::int32_t> showQuestion;  // --show: print this question's results display instead of a run
    std::optional<std::string> colours;        // --colors: changes to the colour table of --show (checked)
    bool noColour = false;                     // --no-color
    bool check = false;                        // --check: look at the board instead of a run
    std::optional<std::string> htmlDir;        // --html: the results site; alone without NODE
    std::optional<std::string> siteTitle;      // --site-title: the site's name on its pages
    int jobs = defaultJobs();                  // --jobs: threads of the tally, the run's own included
    // -C, --directory: where to run, as if started there; relative paths of
    // the other options are taken from it too.
    std::optional<std::string> directory;

    // The NODE arguments joined with single spaces, as the door's command tail.
    std::string commandTail() const;
};

// Either a command line to run, or a text to print (help, version, a usage
// error) and the exit status to end with: 0 for help and version, 2 for a
// command line that cannot be used.
struct ParsedCommandLine {
    std::optional<CommandLine> commandLine;
    std::string text;
    bool textIsError = false;
    int exitStatus = 0;
};

// drivesVariable is KWZMAINT_DRIVES ("C=/srv/bbs,D=/srv/files", or null):
// its mappings come first in CommandLine::drives, so a --drive for the same
// letter, mapped after them, wins.
inline constexpr const char* kDrivesVariable = "KWZMAINT_DRIVES";
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, const char* drivesVariable = nullptr);

// "X=DIR" as given to --drive; nothing when it is not of that form.
std::optional<DriveMapping> parseDriveMapping(const std::string& text);

}  // namespace kwz
