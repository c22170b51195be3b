/*
 * These tests feed argument lists and a drives-variable text to parseCommandLine and look at which
 * of two results comes back: a command line to run, or a text with an exit status. They all go
 * through one helper that supplies the program name. A test asserts that the command line is there
 * before it reads its fields, since reading an empty result would be undefined. Drive roots are
 * checked against the real file system, so / and /tmp must exist and /no/such/directory must not.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kwz {
namespace {

// The drives variable is handed over as an argument, so the tests need not change the environment;
// null stands for a variable that is not set.
ParsedCommandLine parse(std::vector<std::string> arguments, const char* drivesVariable = nullptr) {
    arguments.insert(arguments.begin(), "kwzmaint");
    // These pointers borrow from the strings in arguments, so they are taken only after the
    // program name is inserted: the insertion can move the strings.
    std::vector<const char*> argv;
    for (const auto& a : arguments) argv.push_back(a.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data(), drivesVariable);
}

struct TailCase {
    std::vector<std::string> arguments;
    std::string tail;
};

// Options may stand before or after the node arguments and leave no trace in the tail. A negative
// number is a node argument, not an option, and after "--" even "--quiet" is one.
TEST(CommandLine, NodeArgumentsJoinIntoTheCommandTail) {
    const TailCase cases[] = {
        {{}, ""},
        {{"1", "2"}, "1 2"},
        {{"4X"}, "4X"},
        {{"-5"}, "-5"},
        {{"--", "-5"}, "-5"},
        {{"--quiet", "3"}, "3"},
        {{"3", "--quiet"}, "3"},
        {{"--", "--quiet"}, "--quiet"},
        {{"--drive", "D=/", "5"}, "5"},
        {{"--lock-timeout", "9", "-5"}, "-5"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.commandLine) << c.tail << ": " << parsed.text;
        EXPECT_EQ(parsed.commandLine->commandTail(), c.tail);
    }
}

TEST(CommandLine, OptionsAreRead) {
    // Mixes both cases of drive letter to show that the letter is kept as typed, and repeats
    // --drive to show that the mappings add up in order.
    const auto parsed =
        parse({"--drive", "D=/", "--drive", "e=/tmp", "--quiet", "--lock-timeout", "90", "--dry-run", "2"});
    ASSERT_TRUE(parsed.commandLine) << parsed.text;
    const CommandLine& line = *parsed.commandLine;
    ASSERT_EQ(line.drives.size(), 2u);
    EXPECT_EQ(line.drives[0].letter, 'D');
    EXPECT_EQ(line.drives[0].hostRoot, "/");
    EXPECT_EQ(line.drives[1].letter, 'e');
    EXPECT_EQ(line.drives[1].hostRoot, "/tmp");
    EXPECT_TRUE(line.quiet);
    EXPECT_TRUE(line.dryRun);
    // The timeout is optional, so that one not given can be told from one of 0 seconds.
    ASSERT_TRUE(line.lockTimeout);
    EXPECT_EQ(line.lockTimeout->count(), 90);
    EXPECT_EQ(line.commandTail(), "2");

    // No arguments at all is a valid command line, with an empty tail and every option off.
    const auto plain = parse({});
    ASSERT_TRUE(plain.commandLine);
    EXPECT_FALSE(plain.commandLine->quiet);
    EXPECT_FALSE(plain.commandLine->dryRun);
    EXPECT_FALSE(plain.commandLine->lockTimeout);
    EXPECT_TRUE(plain.commandLine->drives.empty());
}

// Mapped in order, so the command line's mapping of a letter is the one that stays.
TEST(CommandLine, DrivesOfTheVariableComeFirstAndTheCommandLineWins) {
    // The variable splits at commas and the empty entry between two of them is skipped, so it
    // gives three drives; the command line's C follows as the fourth, and the earlier C stays in
    // the list.
    const auto parsed = parse({"--drive", "C=/tmp", "1"}, "C=/,D=/tmp,,e=/");
    ASSERT_TRUE(parsed.commandLine) << parsed.text;
    const auto& drives = parsed.commandLine->drives;
    ASSERT_EQ(drives.size(), 4u);
    const std::pair<char, const char*> expected[] = {{'C', "/"}, {'D', "/tmp"}, {'e', "/"}, {'C', "/tmp"}};
    for (std::size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].letter, expected[i].first) << i;
        EXPECT_EQ(drives[i].hostRoot, expected[i].second) << i;
    }
    // An empty variable, or one of commas alone, maps nothing and is no error.
    for (const char* empty : {"", ","}) {
        const auto none = parse({}, empty);
        ASSERT_TRUE(none.commandLine) << none.text;
        EXPECT_TRUE(none.commandLine->drives.empty());
    }
}

TEST(CommandLine, AnUnusableDrivesVariableIsAUsageError) {
    // In turn: no equals sign, a colon in its place, a directory that does not exist, and a digit
    // for a letter. The last value starts with a good mapping, so one bad entry refuses the whole
    // variable.
    for (const char* value : {"C", "C:/srv", "C=/no/such/directory", "C=/,1=/"}) {
        const auto parsed = parse({"1"}, value);
        EXPECT_FALSE(parsed.commandLine) << value;
        EXPECT_EQ(parsed.exitStatus, 2) << value;
        EXPECT_TRUE(parsed.text.starts_with("kwzmaint: KWZMAINT_DRIVES: \"")) << parsed.text;
    }
}

// A relative drive root starts in -C's directory, where the run will work.
TEST(CommandLine, RelativeDriveRootsAreCheckedInTheRunsDirectory) {
    // The current directory's own name is a relative path that exists from its parent but not from
    // itself. Run in /build/tests, "tests" is found with -C /build, while -C /build/tests would
    // need /build/tests/tests. The test therefore needs a current directory that is not the root
    // and holds no directory of its own name.
    const std::string here = std::filesystem::current_path().string();
    const std::string parent = std::filesystem::current_path().parent_path().string();
    const std::string name = std::filesystem::current_path().filename().string();
    const auto mapped = parse({"-C", parent, "--drive", "D=" + name, "1"});
    ASSERT_TRUE(mapped.commandLine) << mapped.text;
    EXPECT_EQ(mapped.commandLine->directory, parent);
    const auto fromVariable = parse({"--directory", parent, "1"}, ("D=" + name).c_str());
    EXPECT_TRUE(fromVariable.commandLine) << fromVariable.text;

    const auto notThere = parse({"-C", here, "--drive", "D=" + name, "1"});
    EXPECT_FALSE(notThere.commandLine);
    EXPECT_NE(notThere.text.find("--drive: " + name + " is no directory"), std::string::npos) << notThere.text;
    // The variable's message quotes the whole entry before the reason, since the user cannot see
    // it on the command line.
    const auto variableNotThere = parse({"-C", here, "1"}, ("D=" + name).c_str());
    EXPECT_NE(variableNotThere.text.find("KWZMAINT_DRIVES: \"D=" + name + "\": " + name + " is no directory"),
              std::string::npos)
        << variableNotThere.text;
}

TEST(CommandLine, HelpAndVersionEndWithStatusZero) {
    // Help gives no command line and yet is no failure, so a caller has to go by the exit status
    // and textIsError, not by the missing command line alone.
    const auto help = parse({"--help"});
    EXPECT_FALSE(help.commandLine);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_FALSE(help.textIsError);
    for (const char* word :
         {"--drive", "--quiet", "--lock-timeout", "--dry-run", "NODE", "Exit status", "KWZMAINT_DRIVES"}) {
        EXPECT_NE(help.text.find(word), std::string::npos) << word;
    }
    // In the program's words, not the parser's ("N:INT in [1 - 64]").
    EXPECT_NE(help.text.find("  --jobs N "), std::string::npos) << help.text;
    EXPECT_NE(help.text.find("Threads of the tally, 1 to 64"), std::string::npos) << help.text;
    EXPECT_EQ(help.text.find(":INT"), std::string::npos) << help.text;

    const auto version = parse({"--version"});
    EXPECT_FALSE(version.commandLine);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.text, std::string("kwzmaint ") + KWZ_VERSION + "\n");
}

TEST(CommandLine, HelpFitsIn79Columns) {
    const auto help = parse({"--help"});
    std::istringstream lines(help.text);
    // getline drops the newline, so the limit is on the text of the line itself, counted in bytes.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// Each says in a few words what is wrong, after the program's name, and
// where help is; none prints a range of hundreds of digits.
TEST(CommandLine, UnusableCommandLinesEndWithStatusTwoAndSayWhatIsWrong) {
    // The expected words may stand anywhere in the message, so a case can name just the part that
    // matters. Values such as -1 must be read as the option's value and refused for their range,
    // not reported as unknown options, and numbers too large for any integer type get the same
    // message as other bad values.
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x", "3"}, "unknown option -x"},
        {{"--drive"}, "--drive"},
        {{"--drive", "D"}, "--drive: expected X=DIR"},
        {{"--drive", "D:/x"}, "--drive: expected X=DIR"},
        {{"--drive", "1=/x"}, "--drive: expected X=DIR"},
        {{"--drive", "D="}, "--drive: expected X=DIR"},
        {{"--drive", "D=/no/such/directory"}, "/no/such/directory is no directory"},
        {{"--lock-timeout", "-1"}, "--lock-timeout: expected whole seconds"},
        {{"--lock-timeout", "soon"}, "--lock-timeout: expected whole seconds from 0 to 31622400, not \"soon\""},
        {{"--lock-timeout", "1e400"}, "--lock-timeout: expected whole seconds"},
        {{"--lock-timeout", "99999999999999999999"}, "--lock-timeout: expected whole seconds"},
        {{"--show", "x"}, "--show: expected a question number from 1 to 9999, not \"x\""},
        {{"--show", "0"}, "--show: expected a question number"},
        {{"--show", "10000"}, "--show: expected a question number"},
        {{"--report", ""}, "--report: needs a file name"},
        {{"-C", ""}, "needs a directory"},
        {{"--show", "3", "4"}, "--show: takes no NODE"},
        {{"--check", "--dry-run"}, "--check: cannot go with --dry-run"},
        {{"--jobs", "0"}, "--jobs: expected a number of threads from 1 to 64, not \"0\""},
        {{"--jobs", "65"}, "--jobs: expected a number of threads from 1 to 64"},
        {{"--jobs", "many"}, "--jobs: expected a number of threads from 1 to 64, not \"many\""},
        {{"--jobs", "-1"}, "--jobs: expected a number of threads"},
        {{"--show", "3", "--jobs", "2"}, "--show: cannot go with --jobs"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.arguments);
        // The arguments joined again, so that a failure names its case.
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        EXPECT_FALSE(parsed.commandLine) << shown;
        EXPECT_EQ(parsed.exitStatus, 2) << shown;
        EXPECT_TRUE(parsed.textIsError) << shown;
        EXPECT_TRUE(parsed.text.starts_with("kwzmaint: ")) << shown << parsed.text;
        EXPECT_NE(parsed.text.find(c.says), std::string::npos) << shown << parsed.text;
        EXPECT_TRUE(parsed.text.ends_with("\nTry 'kwzmaint --help' for more information.\n")) << parsed.text;
        // The limit covers the whole text, the line about help included.
        EXPECT_LT(parsed.text.size(), 160u) << parsed.text;
    }
}

// Both ends of the range are accepted. Zero must arrive as a timeout that is set, and 31622400
// seconds are 366 days of 86400.
TEST(CommandLine, LockTimeoutAndShowTakeTheirWholeRange) {
    const auto timeout = parse({"--lock-timeout", "0"});
    ASSERT_TRUE(timeout.commandLine) << timeout.text;
    EXPECT_EQ(timeout.commandLine->lockTimeout->count(), 0);
    const auto year = parse({"--lock-timeout", "31622400"});
    ASSERT_TRUE(year.commandLine) << year.text;
    EXPECT_EQ(year.commandLine->lockTimeout->count(), 31622400);
    const auto show = parse({"--show", "9999"});
    ASSERT_TRUE(show.commandLine) << show.text;
    EXPECT_EQ(*show.commandLine->showQuestion, 9999);
}

TEST(CommandLine, JobsTakeTheirWholeRangeAndDefaultToTheCoresWithinTheCap) {
    // Both ends of the range and a value between them.
    for (int jobs : {1, 2, kMostJobs}) {
        const auto parsed = parse({"--jobs", std::to_string(jobs), "1"});
        ASSERT_TRUE(parsed.commandLine) << parsed.text;
        EXPECT_EQ(parsed.commandLine->jobs, jobs);
    }
    const auto plain = parse({"1"});
    ASSERT_TRUE(plain.commandLine) << plain.text;
    // The default depends on the machine, so it is compared with defaultJobs() and then held
    // between 1 and its own cap, a constant apart from the one for --jobs.
    EXPECT_EQ(plain.commandLine->jobs, defaultJobs());
    EXPECT_GE(defaultJobs(), 1);
    EXPECT_LE(defaultJobs(), kMostDefaultJobs);
}

#ifdef __linux__
// A run kept to some processors (taskset, a cpuset) counts those, not the machine's.
TEST(CommandLine, DefaultJobsAreTheProcessorsTheRunMayUse) {
    cpu_set_t before;
    // The mask is saved first, both to choose from and to put back; 0 means the calling thread.
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> mine;
    // The permitted processors need not start at 0, as in a container given 4 to 7, so their
    // numbers are collected rather than assumed.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) mine.push_back(cpu);
    }
    for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        // A machine with one usable processor leaves out the case of two.
        if (mine.size() < count) continue;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (std::size_t i = 0; i < count; ++i) CPU_SET(mine[i], &fewer);
        ASSERT_EQ(::sched_setaffinity(0, sizeof fewer, &fewer), 0);
        // The count is kept and the full mask restored before the comparison, so the tests that
        // follow do not run on the narrowed set whatever the result.
        const int jobs = defaultJobs();
        ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
        EXPECT_EQ(jobs, static_cast<int>(count));
    }
}
#endif

}  // namespace
}  // namespace kwz
