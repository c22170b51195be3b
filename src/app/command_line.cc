/*
 * Turns the program's arguments and the drives variable into a CommandLine to run, or into a text
 * to print with an exit status. parseCommandLine reads the variable first, then lets a Parser read
 * the arguments: small check functions judge single values, and a callback at the end of parsing
 * judges how the options combine. Parser::finished then copies the plain values the options were
 * bound to into the CommandLine, so that an option not given stays an empty optional. Drive
 * directories are looked up once -C is known, since it moves relative ones.
 */
#include "app/command_line.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "night/nightly_run.h"
#include "terminal/colour_table.h"

namespace kwz {

namespace {

// The same output file however it is spelled on the command line (./r.json,
// r.json, dir/../r.json); "-" is standard output.
bool sameOutputFile(const std::string& a, const std::string& b) {
    // The comparison is on the text alone and asks nothing of the disk, so it works for files that
    // do not exist yet; dir/../r.json and ./r.json both become r.json, while two links to one file
    // still count as different.
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

constexpr const char* kDescription =
    "kwzmaint: the nightly maintenance run of the voting door. Waits for the\n"
    "door's lock, deletes the old vote-count files, compacts the question file\n"
    "and renumbers the per-question files, then counts every question's votes and\n"
    "writes its results display and vote-count file. Run it in the directory that\n"
    "holds syspaths.cfg (or name that directory with -C).\n";

constexpr const char* kFooter =
    "NODE: the node number, as the door passes it (the arguments are joined with\n"
    "spaces and read as a number: no argument is node 0). Put -- before a node\n"
    "number that could be taken for an option.\n"
    "\n"
    "KWZMAINT_DRIVES=C=DIR,D=DIR maps drives for every mode, as --drive does;\n"
    "a --drive on the command line wins over it.\n"
    "\n"
    "Exit status: 0 run completed; 1 fatal error (the line at row 15 and its\n"
    "detail say which), or a --report, --csv or --metrics file could not be\n"
    "written; 2 unusable command line; 3 lock held by another node beyond\n"
    "--lock-timeout; 4 no board found (no syspaths.cfg and no KWZVOTE.QTN\n"
    "where the run started: it created what the door creates there and\n"
    "maintained nothing).\n"
    "--check: 0 nothing would stop the run (another node's lock is a note: the\n"
    "run would wait), 1 something would.\n"
    "--show: 0 shown, 1 no such display.\n"
    "--html without NODE: 0 written, 1 not; 2 DIR exists and is no site of ours.";

// The trial table is thrown away: only the error text of apply counts here, and an empty string
// tells CLI11 that the value is good. The checks below use the same convention.
std::string colourCheck(const std::string& spec) {
    ColourTable table = ColourTable::defaults();
    return table.apply(spec).value_or(std::string());
}

std::string driveCheck(const std::string& text) {
    if (!parseDriveMapping(text)) return "expected X=DIR, X a drive letter and DIR a host directory";
    return {};
}

// Asked once the command line is read: a relative DIR starts where the run
// will work, which -C may change.
std::string driveRootCheck(const DriveMapping& mapping, const std::optional<std::string>& directory) {
    // Joining with an absolute hostRoot drops the left side, so -C matters only for a relative
    // one: with -C /bbs, files becomes /bbs/files but /srv stays /srv.
    const std::filesystem::path root =
        directory ? std::filesystem::path(*directory) / mapping.hostRoot : std::filesystem::path(mapping.hostRoot);
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) return mapping.hostRoot + " is no directory";
    return {};
}

// A number of seconds as the sysop writes it: digits only, small enough to
// mean something (a year at most), so an error never prints a huge range.
constexpr long long kLongestLockTimeout = 366LL * 24 * 60 * 60;

std::string lockTimeoutCheck(const std::string& text) {
    // The cap of 9 characters is tested before std::stoll runs, so the conversion can neither
    // overflow nor throw: 999999999 fits, and is then refused for exceeding the 31622400 seconds
    // of 366 days.
    const bool digitsOnly =
        !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly || std::stoll(text) > kLongestLockTimeout) {
        return "expected whole seconds from 0 to " + std::to_string(kLongestLockTimeout) + ", not \"" + text + "\"";
    }
    return {};
}

// Digits only, so a range check needs no type's own wording.
std::string jobsCheck(const std::string& text) {
    const bool digitsOnly =
        !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
    // The left operand guards std::stoi, which would throw on an empty or non-numeric text. 64
    // passes, while 0 and 65 get the message.
    if (!digitsOnly || std::stoi(text) < 1 || std::stoi(text) > kMostJobs) {
        return "expected a number of threads from 1 to " + std::to_string(kMostJobs) + ", not \"" + text + "\"";
    }
    return {};
}

std::string showCheck(const std::string& text) {
    const bool digitsOnly =
        !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
    // Four digits at most make 9999 the upper bound without a comparison; only the lower one is
    // left to test, so 0 is refused here.
    if (!digitsOnly || std::stoi(text) < 1) return "expected a question number from 1 to 9999, not \"" + text + "\"";
    return {};
}

std::string reportCheck(const std::string& text) { return text.empty() ? "needs a file name" : std::string(); }

std::string directoryCheck(const std::string& text) { return text.empty() ? "needs a directory" : std::string(); }

// KWZMAINT_DRIVES: X=DIR mappings separated by commas; empty or unset maps none.
std::string drivesFromVariable(const char* value, std::vector<DriveMapping>& drives) {
    if (value == nullptr) return {};
    std::istringstream items{std::string(value)};
    // Commas always separate, so a directory with a comma in its name can be given only through
    // --drive: C=/a,b is split into C=/a and b, and b fails the check.
    for (std::string item; std::getline(items, item, ',');) {
        if (item.empty()) continue;
        if (const std::string problem = driveCheck(item); !problem.empty()) return "\"" + item + "\": " + problem;
        drives.push_back(*parseDriveMapping(item));
    }
    return {};
}

// Gives the variable's drives the directory test that --drive gets, stopping at the first failure.
// The message rebuilds the X=DIR form from the parsed mapping, so the sysop sees the item as
// written.
std::string variableDrivesRootCheck(const std::vector<DriveMapping>& drives,
                                    const std::optional<std::string>& directory) {
    for (const auto& mapping : drives) {
        if (const std::string problem = driveRootCheck(mapping, directory); !problem.empty()) {
            return "\"" + std::string(1, mapping.letter) + "=" + mapping.hostRoot + "\": " + problem;
        }
    }
    return {};
}

ParsedCommandLine drivesVariableError(const std::string& problem) {
    ParsedCommandLine result;
    result.textIsError = true;
    result.text = "kwzmaint: " + std::string(kDrivesVariable) + ": " + problem +
                  "\nTry 'kwzmaint --help' for more information.\n";
    result.exitStatus = kExitBadCommandLine;
    return result;
}

// One line that says what is wrong and how to get help, as Unix tools do.
std::string usageError(const CLI::ParseError& error) {
    std::string what = error.what();
    // For arguments it could not place CLI11 writes a sentence with the list after a colon, and
    // only that list is kept. A list of --foo --bar becomes "unknown options --foo --bar", a lone
    // x becomes "unexpected argument x".
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const auto colon = what.find(": ");
        const std::string extras = colon == std::string::npos ? what : what.substr(colon + 2);
        const bool several = extras.find(' ') != std::string::npos;
        what = std::string(extras.starts_with("-") ? "unknown option" : "unexpected argument") +
               (several ? "s " : " ") + extras;
    }
    return "kwzmaint: " + what + "\nTry 'kwzmaint --help' for more information.\n";
}

// Holds the CLI11 app together with the variables its options write into. The options keep
// references to these members and the callback keeps this, so a Parser must stay where it was
// built: after a copy or move they would still point at the old object. Use it once, in the order
// construct, app.parse, finished.
struct Parser {
    CLI::App app{kDescription, "kwzmaint"};
    CommandLine line;
    std::vector<std::string> driveTexts;
    // Below zero means not given; lockTimeoutCheck lets no negative value in, so 0 remains a real
    // timeout.
    long long lockTimeoutSeconds = -1;
    std::string reportFile;
    std::string csvFile;
    std::string metricsFile;
    std::int32_t showQuestion = 0;
    std::string colourList;
    std::string htmlDir;
    std::string siteTitle;
    std::string directory;

    Parser() {
        app.set_version_flag("--version", std::string("kwzmaint ") + KWZ_VERSION);
        auto* directoryOption = app.add_option("-C,--directory", directory,
                                               "Run in DIR, as if started there (relative\n"
                                               "paths of the other options start there too)")
                                    ->type_name("DIR")
                                    ->check(CLI::Validator(directoryCheck, ""));
        app.add_option("--drive", driveTexts,
                       "Map drive X: of syspaths.cfg onto the host\n"
                       "directory DIR (repeatable; wins over\n"
                       "KWZMAINT_DRIVES; by default C: is /)")
            ->type_name("X=DIR")
            ->allow_extra_args(false)  // one mapping per --drive, so a NODE may follow
            ->check(CLI::Validator(driveCheck, ""));
        app.add_flag("-q,--quiet", line.quiet, "Print no progress: only warnings and errors");
        auto* lockTimeout = app.add_option("--lock-timeout", lockTimeoutSeconds,
                                           "Give up (exit status 3, nothing changed) when\n"
                                           "another node holds the lock longer than this\n"
                                           "(default: wait as long as it takes)")
                                ->type_name("SECONDS")
                                ->check(CLI::Validator(lockTimeoutCheck, ""));
        auto* jobs = app.add_option("--jobs", line.jobs,
                                    "Threads of the tally, 1 to " + std::to_string(kMostJobs) +
                                        ": N-1 of them\n"
                                        "count the next questions' votes ahead of the\n"
                                        "run, which still opens, writes and closes every\n"
                                        "file in order; 1 is the strictly sequential run\n"
                                        "(default: the processors the run may use, at\n"
                                        "most " +
                                        std::to_string(kMostDefaultJobs) + ")")
                         ->type_name("N")
                         ->check(CLI::Validator(jobsCheck, ""));
        auto* dryRun = app.add_flag("--dry-run", line.dryRun,
                                    "Show what the run would do (questions removed and\n"
                                    "kept, files deleted and renamed, the tallies) and\n"
                                    "change nothing; the lock is looked at once");
        auto* report = app.add_option("--report", reportFile,
                                      "Write a JSON report of the run to FILE (a whole\n"
                                      "document or none; also after a fatal error)")
                           ->type_name("FILE")
                           ->check(CLI::Validator(reportCheck, ""));
        auto* csv = app.add_option("--csv", csvFile,
                                   "Write the tallied questions to FILE as CSV for\n"
                                   "a spreadsheet: one row per question (numbers,\n"
                                   "date, texts, votes, not voted, users)")
                        ->type_name("FILE")
                        ->check(CLI::Validator(reportCheck, ""));
        auto* metrics = app.add_option("--metrics", metricsFile,
                                       "Write the night's figures (outcome, last\n"
                                       "success, seconds, questions, votes, warnings)\n"
                                       "to FILE for node_exporter's textfile collector")
                            ->type_name("FILE")
                            ->check(CLI::Validator(reportCheck, ""));
        auto* show = app.add_option("--show", showQuestion,
                                    "Print question N's results display (in colour\n"
                                    "on a terminal) and run nothing")
                         ->type_name("N")
                         ->check(CLI::Validator(showCheck, ""));
        app.add_option("--colors", colourList,
                       "Colours of --show and --html, e.g.\n"
                       "1=bold-cyan,9=yellow (codes 0-9 and A-F\n"
                       "default to the PC's colours)")
            ->type_name("COLOURS")
            ->check(CLI::Validator(colourCheck, ""));
        app.add_flag("--no-color", line.noColour, "--show prints plain text (so does NO_COLOR)");
        auto* check = app.add_flag("--check", line.check,
                                   "Report what would stop tonight's run or looks\n"
                                   "wrong, and change nothing");
        auto* html = app.add_option("--html", htmlDir,
                                    "Write the results as a web site into DIR:\n"
                                    "alone, from the board's files as they are now;\n"
                                    "with NODE, once the run has completed")
                         ->type_name("DIR");
        auto* title = app.add_option("--site-title", siteTitle,
                                     "The site's name on every page of --html\n"
                                     "(default: the board's directory name)")
                          ->type_name("TEXT");
        auto* node = app.add_option("NODE", line.nodeArguments, "The node number")->type_name("");
        // Checked by hand rather than with excludes(), which would clutter the help.
        app.callback([=, this] {
            // The callback runs inside app.parse after the values are stored, so a ValidationError
            // thrown here reaches the same catch in parseCommandLine as a syntax error does.
            const auto given = [](const CLI::Option* option) { return option->count() > 0; };
            const auto runDirectory = given(directoryOption) ? std::optional<std::string>(directory) : std::nullopt;
            for (const auto& text : driveTexts) {
                const std::string problem = driveRootCheck(*parseDriveMapping(text), runDirectory);
                if (!problem.empty()) throw CLI::ValidationError("--drive", problem);
            }
            if (given(show) && given(node)) throw CLI::ValidationError("--show", "takes no NODE");
            // --show and --check replace the run, so options that shape a run are refused beside
            // them, and so is the other mode: --show 5 --csv f ends with "--show: cannot go with
            // --csv".
            for (const CLI::Option* mode : {show, check}) {
                if (!given(mode)) continue;
                for (const CLI::Option* run :
                     {report, csv, metrics, dryRun, lockTimeout, jobs, mode == show ? check : show}) {
                    if (run == report && mode == check) continue;  // the findings as JSON
                    if (given(run)) throw CLI::ValidationError(mode->get_name(), "cannot go with " + run->get_name());
                }
            }
            // Two outputs into one file would leave only the one written last.
            const std::pair<const CLI::Option*, const std::string*> outputs[] = {
                {report, &reportFile}, {csv, &csvFile}, {metrics, &metricsFile}};
            // b starts after a, so each of the three pairs is compared once and the later option
            // is the one blamed: --report r.json --csv ./r.json gives "--csv: names the file
            // --report writes".
            for (std::size_t a = 0; a < std::size(outputs); ++a) {
                for (std::size_t b = a + 1; b < std::size(outputs); ++b) {
                    // Options not given must be left out first, because their names are both empty
                    // and would compare as the same file.
                    if (given(outputs[a].first) && given(outputs[b].first) &&
                        sameOutputFile(*outputs[a].second, *outputs[b].second)) {
                        throw CLI::ValidationError(outputs[b].first->get_name(),
                                                   "names the file " + outputs[a].first->get_name() + " writes");
                    }
                }
            }
            if (given(title) && !given(html)) throw CLI::ValidationError("--site-title", "goes only with --html");
            if (given(metrics) && given(dryRun)) {
                throw CLI::ValidationError("--metrics",
                                           "cannot go with --dry-run: monitoring would count it as a night");
            }
            if (!given(html)) return;
            for (const CLI::Option* other : {show, check, dryRun}) {
                if (given(other)) throw CLI::ValidationError("--html", "cannot go with " + other->get_name());
            }
            // These need a run to have any effect, and with --html it is NODE that asks for one:
            // --html d 1 --csv f is accepted, --html d --csv f is not.
            for (const CLI::Option* run : {report, csv, metrics, lockTimeout}) {
                if (given(run) && !given(node)) {
                    throw CLI::ValidationError("--html",
                                               "without NODE runs nothing, so it cannot go with " + run->get_name());
                }
            }
        });
        app.get_formatter()->column_width(24);
        app.footer(kFooter);
    }

    // To be called once, after app.parse has returned without throwing: it appends to line.drives,
    // so a second call would list each drive twice.
    CommandLine finished() {
        for (const auto& text : driveTexts) line.drives.push_back(*parseDriveMapping(text));
        if (lockTimeoutSeconds >= 0) line.lockTimeout = std::chrono::seconds(lockTimeoutSeconds);
        // The bound strings cannot tell absent from empty, so the parse count decides whether the
        // optional is filled; the output classes dereference theirs without a test.
        if (app.count("--report") > 0) line.reportFile = reportFile;
        if (app.count("--csv") > 0) line.csvFile = csvFile;
        if (app.count("--metrics") > 0) line.metricsFile = metricsFile;
        if (app.count("--show") > 0) line.showQuestion = showQuestion;
        if (app.count("--colors") > 0) line.colours = colourList;
        if (app.count("--html") > 0) line.htmlDir = htmlDir;
        if (app.count("--site-title") > 0) line.siteTitle = siteTitle;
        if (app.count("--directory") > 0) line.directory = directory;
        return line;
    }
};

}  // namespace

namespace {

// The processors this run may use: under taskset, a cpuset or a CPU-limited
// service slice that is fewer than the machine has, and workers beyond them
// only take turns with the run's own thread.
unsigned processorsForThisRun() {
#ifdef __linux__
    // Pid 0 asks for the calling thread's own mask, and CPU_COUNT counts the processors set in it.
    // When the call fails, the machine's figure below is used.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    // May be 0 when the library cannot tell; defaultJobs turns that into 1.
    return std::thread::hardware_concurrency();
}

}  // namespace

int defaultJobs() {
    const unsigned cores = processorsForThisRun();
    // The lower bound covers an unknown count: 0 gives 1, 2 stays 2 and 16 gives kMostDefaultJobs,
    // which is 4.
    return static_cast<int>(std::clamp(cores, 1u, static_cast<unsigned>(kMostDefaultJobs)));
}

std::string CommandLine::commandTail() const {
    std::string tail;
    for (const auto& argument : nodeArguments) {
        // The space goes in front of an argument once the tail holds something, so 1 and 2 give "1
        // 2", and no arguments give an empty text.
        if (!tail.empty()) tail += ' ';
        tail += argument;
    }
    return tail;
}

// Checks the form only, not whether the directory exists. Three characters are the least, so C= is
// refused; the letter keeps its case, and everything after the first = is the directory, so C=/a=b
// maps to /a=b.
std::optional<DriveMapping> parseDriveMapping(const std::string& text) {
    if (text.size() < 3 || text[1] != '=') return std::nullopt;
    const char letter = text[0];
    const bool isLetter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
    if (!isLetter) return std::nullopt;
    return DriveMapping{letter, text.substr(2)};
}

// The variable's form is judged before the arguments are parsed, its directories only afterwards,
// when -C is known. Either the returned commandLine is set, or text and exitStatus say how to end;
// a CLI11 parse error is turned into the latter, not thrown on.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, const char* drivesVariable) {
    Parser parser;
    ParsedCommandLine result;
    std::vector<DriveMapping> drives;
    if (const std::string problem = drivesFromVariable(drivesVariable, drives); !problem.empty()) {
        return drivesVariableError(problem);
    }
    try {
        parser.app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        // exit also handles --help and --version, which CLI11 reports as exceptions: it writes
        // their text to out and returns 0. For a real error its wording in err is dropped for
        // usageError, and its status for kExitBadCommandLine.
        const int status = parser.app.exit(error, out, err);
        result.textIsError = status != 0;
        result.text = result.textIsError ? usageError(error) : out.str();
        result.exitStatus = result.textIsError ? kExitBadCommandLine : 0;
        return result;
    }
    result.commandLine = parser.finished();
    if (const std::string problem = variableDrivesRootCheck(drives, result.commandLine->directory); !problem.empty()) {
        return drivesVariableError(problem);
    }
    // Put in front so that a --drive comes later: the variable's C=/a and --drive C=/b give C=/a,
    // C=/b, and the later one wins.
    result.commandLine->drives.insert(result.commandLine->drives.begin(), drives.begin(), drives.end());
    return result;
}

}  // namespace kwz
