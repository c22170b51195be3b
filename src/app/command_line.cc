#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <sstream>

#include "night/nightly_run.h"
#include "terminal/colour_table.h"

namespace kwz {

namespace {

constexpr const char* kDescription =
    "kwzmaint: the nightly maintenance run of the voting door. Waits for the door's lock,\n"
    "deletes the old vote-count files, compacts the question file and renumbers the\n"
    "per-question files, then counts every question's votes and writes its results\n"
    "display and vote-count file. Run it in the directory that holds syspaths.cfg.\n";

constexpr const char* kFooter =
    "NODE: the node number, as the door passes it (the arguments are joined with spaces\n"
    "and read as a number: no argument is node 0). Put -- before a node number that\n"
    "could be taken for an option.\n"
    "\n"
    "Exit status: 0 run completed; 1 fatal error (the line at row 15 and its detail\n"
    "say which), or the --report file could not be written; 2 unusable command\n"
    "line; 3 lock held by another node beyond --lock-timeout. --check: 0 nothing\n"
    "would stop the run, 1 something would. --show: 0 shown, 1 no such display.";

std::string colourCheck(const std::string& spec) {
    ColourTable table = ColourTable::defaults();
    return table.apply(spec).value_or(std::string());
}

std::string driveCheck(const std::string& text) {
    const auto mapping = parseDriveMapping(text);
    if (!mapping) return "expected X=DIR, X a drive letter and DIR a host directory";
    std::error_code error;
    if (!std::filesystem::is_directory(mapping->hostRoot, error)) return mapping->hostRoot + " is no directory";
    return {};
}

struct Parser {
    CLI::App app{kDescription, "kwzmaint"};
    CommandLine line;
    std::vector<std::string> driveTexts;
    long long lockTimeoutSeconds = -1;
    std::string reportFile;
    std::int32_t showQuestion = 0;
    std::string colourSpec;

    Parser() {
        app.set_version_flag("--version", std::string("kwzmaint ") + KWZ_VERSION);
        app.add_option("--drive", driveTexts, "Map drive X: of syspaths.cfg onto the host directory DIR\n"
                                              "(repeatable; by default C: is the host root)")
            ->type_name("X=DIR")
            ->allow_extra_args(false)  // one mapping per --drive, so a NODE may follow
            ->check(CLI::Validator(driveCheck, ""));
        app.add_flag("-q,--quiet", line.quiet, "Print nothing but errors");
        CLI::Validator nonNegative = CLI::NonNegativeNumber;
        auto* lockTimeout = app.add_option("--lock-timeout", lockTimeoutSeconds,
                       "Give up (exit status 3, nothing changed) when another node\n"
                       "holds the lock longer than this (default: wait as long as it takes)")
            ->type_name("SECONDS")
            ->check(nonNegative.description(""));
        auto* dryRun = app.add_flag("--dry-run", line.dryRun,
                     "Show what the run would do (questions removed and kept, files\n"
                     "deleted and renamed, the tallies) and change nothing; the lock is\n"
                     "looked at once, not waited for");
        auto* report = app.add_option("--report", reportFile,
                                      "Write a JSON report of the run to FILE (a whole document\n"
                                      "or none; also after a fatal error)")
                           ->type_name("FILE");
        auto* show = app.add_option("--show", showQuestion,
                                    "Print question N's results display (in colour on a\n"
                                    "terminal) and run nothing")
                         ->type_name("N")
                         ->check(CLI::Range(1, 9999).description(""));
        app.add_option("--colors", colourSpec,
                       "Colours of --show, e.g. 1=bold-cyan,9=yellow (codes\n"
                       "0-9 and A-F default to the PC's text colours)")
            ->type_name("SPEC")
            ->check(CLI::Validator(colourCheck, ""));
        app.add_flag("--no-color", line.noColour, "--show prints plain text (so does NO_COLOR)");
        auto* check = app.add_flag("--check", line.check,
                                   "Report what would stop tonight's run or looks wrong, and\n"
                                   "change nothing");
        auto* node = app.add_option("NODE", line.nodeArguments, "The node number")->type_name("");
        // Checked by hand rather than with excludes(), which would clutter the help.
        app.callback([=] {
            const auto given = [](const CLI::Option* option) { return option->count() > 0; };
            if (given(show) && given(node)) throw CLI::ValidationError("--show", "takes no NODE");
            for (const CLI::Option* mode : {show, check}) {
                if (!given(mode)) continue;
                for (const CLI::Option* run : {report, dryRun, lockTimeout, mode == show ? check : show}) {
                    if (given(run)) throw CLI::ValidationError(mode->get_name(), "cannot go with " + run->get_name());
                }
            }
        });
        app.get_formatter()->column_width(24);
        app.footer(kFooter);
    }

    CommandLine finished() {
        for (const auto& text : driveTexts) line.drives.push_back(*parseDriveMapping(text));
        if (lockTimeoutSeconds >= 0) line.lockTimeout = std::chrono::seconds(lockTimeoutSeconds);
        if (app.count("--report") > 0) line.reportFile = reportFile;
        if (app.count("--show") > 0) line.showQuestion = showQuestion;
        if (app.count("--colors") > 0) line.colours = colourSpec;
        return line;
    }
};

}  // namespace

std::string CommandLine::commandTail() const {
    std::string tail;
    for (const auto& argument : nodeArguments) {
        if (!tail.empty()) tail += ' ';
        tail += argument;
    }
    return tail;
}

std::optional<DriveMapping> parseDriveMapping(const std::string& text) {
    if (text.size() < 3 || text[1] != '=') return std::nullopt;
    const char letter = text[0];
    const bool isLetter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
    if (!isLetter) return std::nullopt;
    return DriveMapping{letter, text.substr(2)};
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
    Parser parser;
    ParsedCommandLine result;
    try {
        parser.app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = parser.app.exit(error, out, err);
        result.textIsError = status != 0;
        result.text = result.textIsError ? err.str() : out.str();
        result.exitStatus = result.textIsError ? kExitBadCommandLine : 0;
        return result;
    }
    result.commandLine = parser.finished();
    return result;
}

}  // namespace kwz
