// The kwzmaint program as cron and a sysop start it: exit statuses, what it
// prints, and a dry run that leaves every host byte as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using kwz::test::readBytes;
using kwz::test::snapshot;
using kwz::test::writeBytes;

// Each test gets a new fixture object. The tests rely on board() starting out as an existing,
// empty directory that copySampleBoard() fills on request, and run() starts the program inside it,
// so relative arguments count from there.
class Program : public ::testing::Test, protected kwz::test::BoardDirectory {};

TEST_F(Program, HelpVersionAndUnusableCommandLines) {
    const auto help = run("--help");
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("--dry-run"), std::string::npos);

    const auto version = run("--version");
    EXPECT_EQ(version.exitStatus, 0);
    // Compared whole, so one extra line of output fails the test.
    EXPECT_EQ(version.out, std::string("kwzmaint ") + KWZ_VERSION + "\n");

    for (const char* arguments : {"--bogus", "--drive nonsense 1", "--lock-timeout later 1"}) {
        const auto bad = run(arguments);
        EXPECT_EQ(bad.exitStatus, 2) << arguments;
        EXPECT_FALSE(bad.err.empty()) << arguments;
    }
    // A run without syspaths.cfg creates one, so an empty directory shows that the arguments were
    // refused before the run began.
    EXPECT_TRUE(fs::is_empty(board())) << "an unusable command line touches nothing";
}

TEST_F(Program, CompleteRunExitsZeroAndLogsPlainLines) {
    copySampleBoard();
    const auto result = run("1");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "no escape codes when not on a terminal";
    EXPECT_FALSE(fs::exists(board() / "DATA" / "FILELOCK.KWZ"));
    EXPECT_FALSE(fs::exists(board() / "DATA" / "KWZR9.RND"));
    const std::string first = result.out.substr(0, result.out.find('\n') + 1);
    EXPECT_TRUE(first.starts_with("kwzmaint " KWZ_VERSION " started ")) << result.out;
    EXPECT_TRUE(first.ends_with("Z: node 1, board " + board().string() + "\n")) << result.out;
    EXPECT_TRUE(result.out.ends_with(" seconds: completed, exit status 0; 4 questions, 50 votes, 0 warnings\n"))
        << result.out;
}

// cron mails only what a quiet run prints: its warnings, never its progress.
TEST_F(Program, QuietRunsPrintTheirWarningsOnTheErrorStream) {
    copySampleBoard();
    fs::remove(board() / "DATA" / "USERFILE.DAT");
    const auto result = run("--quiet 1");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("kwzmaint: warning: C:\\")) << result.err;
    EXPECT_TRUE(
        result.err.ends_with("\\DATA\\USERFILE.DAT was missing: created it empty, so the results show no "
                             "author's name and count no user (every not-voted figure is 0.0%)\n"))
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "once, not once per question";
}

TEST_F(Program, FatalErrorExitsOneWithTheFatalLineAndItsDetail) {
    std::string paths(360, ' ');
    // Replacing seven blanks with seven characters keeps the file at 360 bytes. The name at offset
    // 80 is the data directory, which does not exist here.
    paths.replace(80, 7, "NOWHERE");
    fs::create_directories(board());
    writeBytes(board() / "syspaths.cfg", paths);

    const auto result = run("1");

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("Unexpected Error Number  76  Has Occured!\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("NOWHERE"), std::string::npos) << result.err;
}

TEST_F(Program, DrivesOfThePathsFileMapOntoHostDirectories) {
    copySampleBoard();
    std::string paths(360, ' ');
    paths.replace(80, 7, "D:\\DATA");
    // The small letters are deliberate: d: must match a mapping given as D, and \menus must find
    // the host's MENUS directory.
    paths.replace(160, 8, "d:\\menus");
    writeBytes(board() / "syspaths.cfg", paths);
    // With the sample's display gone, finding it after the mapped run shows that the run wrote it
    // through the drive mapping.
    fs::remove(board() / "MENUS" / "KWZR1.MNU");

    const auto unmapped = run("1");
    EXPECT_EQ(unmapped.exitStatus, 1);
    EXPECT_NE(unmapped.err.find("--drive"), std::string::npos) << "the detail says how to map it:\n" << unmapped.err;

    // The dot is the directory the program runs in, so D:\DATA becomes DATA under the board.
    const auto mapped = run("--drive D=. 1");
    EXPECT_EQ(mapped.exitStatus, 0) << mapped.err;
    EXPECT_TRUE(fs::exists(board() / "MENUS" / "KWZR1.MNU"));

    // Set once for cron or a unit: the variable maps for the run, --check and
    // --show alike, and a --drive of the same letter wins over it.
    fs::remove(board() / "MENUS" / "KWZR1.MNU");
    const auto fromVariable = run("1", {"KWZMAINT_DRIVES=D=."});
    EXPECT_EQ(fromVariable.exitStatus, 0) << fromVariable.err;
    EXPECT_TRUE(fs::exists(board() / "MENUS" / "KWZR1.MNU"));
    EXPECT_EQ(run("--check 1", {"KWZMAINT_DRIVES=D=."}).exitStatus, 0);
    EXPECT_EQ(run("--show 1", {"KWZMAINT_DRIVES=D=."}).exitStatus, 0);
    // If the variable won, D: would be the board again and the run would exit 0.
    const auto overridden = run("--drive D=/ 1", {"KWZMAINT_DRIVES=D=."});
    EXPECT_EQ(overridden.exitStatus, 1) << "D: is the host root, where no DATA is";
}

TEST_F(Program, LockOfAnotherNodeBeyondTheTimeoutExitsThree) {
    copySampleBoard();
    writeBytes(board() / "DATA" / "FILELOCK.KWZ", "3\r\n");
    const auto before = snapshot(board());

    const auto result = run("--lock-timeout 0 1");

    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_NE(result.err.find("node 3"), std::string::npos) << result.err;
    // The snapshot includes the lock file, so node 3's lock must also survive the run that gave
    // up.
    EXPECT_EQ(snapshot(board()), before);
}

// Prometheus must see a night that failed: the file says how it ended, and
// keeps the time of the last night that completed.
TEST_F(Program, MetricsKeepTheLastSuccessThroughAFailedNight) {
    copySampleBoard();
    const fs::path metrics = dir() / "KWZ.PROM";
    const auto completed = run("--quiet --metrics " + metrics.string() + " 1");
    ASSERT_EQ(completed.exitStatus, 0) << completed.err;
    const std::string first = readBytes(metrics);
    EXPECT_NE(first.find("kwzmaint_last_run_outcome{outcome=\"completed\"} 1\n"), std::string::npos) << first;
    EXPECT_NE(first.find("kwzmaint_last_run_questions 4\n"), std::string::npos) << first;
    const auto successLine = [](const std::string& text) {
        const auto at = text.find("\nkwzmaint_last_success_timestamp_seconds ");
        return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    };
    ASSERT_FALSE(successLine(first).empty()) << first;

    writeBytes(board() / "DATA" / "FILELOCK.KWZ", "3\r\n");
    const auto timedOut = run("--quiet --lock-timeout 0 --metrics " + metrics.string() + " 1");
    ASSERT_EQ(timedOut.exitStatus, 3) << timedOut.err;
    const std::string second = readBytes(metrics);
    EXPECT_NE(second.find("kwzmaint_last_run_outcome{outcome=\"lockTimeout\"} 1\n"), std::string::npos) << second;
    EXPECT_NE(second.find("kwzmaint_last_run_exit_status 3\n"), std::string::npos) << second;
    EXPECT_EQ(successLine(second), successLine(first));
    for (const auto& entry : fs::directory_iterator(dir())) {
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path() << " left beside the metrics";
    }
}

// The sample board's night for a spreadsheet: the compaction drops question
// 4, so the fifth becomes the fourth; an answer's text and its votes are one
// line each of their two fields.
TEST_F(Program, CsvHoldsEveryTalliedQuestionAndAFailedNightsNone) {
    copySampleBoard();
    const fs::path csv = dir() / "night.csv";
    writeBytes(csv, "yesterday\r\n");
    const auto completed = run("--quiet --csv " + csv.string() + " 1");
    ASSERT_EQ(completed.exitStatus, 0) << completed.err;
    EXPECT_EQ(readBytes(csv),
              "new number,old number,date,question,answers,votes,not voted,users\r\n"
              "1,1,121595,What kind of door game do you play most?,"
              "\"Space trading\nDragon slaying\nTrivia\nWord puzzles\",\"3\n7\n2\n2\",6,20\r\n"
              "2,2,010896,How fast is the modem you call in with?,"
              "\"2400 baud\n9600 baud\n14400 baud\n28800 baud\",\"2\n2\n7\n4\",5,20\r\n"
              "3,3,031596,Which evening suits the weekly chat best?,"
              "\"Monday\nWednesday\nFriday\",\"4\n2\n1\",5,20\r\n"
              "4,5,040296,Would you come to a callers' picnic in the summer?,"
              "\"Yes, count me in\nOnly if the weather is good\nNo\",\"8\n4\n2\",6,20\r\n");

    // A night that tallied nothing says so, rather than leaving last night's figures.
    writeBytes(board() / "DATA" / "FILELOCK.KWZ", "3\r\n");
    const auto timedOut = run("--quiet --lock-timeout 0 --csv " + csv.string() + " 1");
    ASSERT_EQ(timedOut.exitStatus, 3) << timedOut.err;
    EXPECT_EQ(readBytes(csv), "new number,old number,date,question,answers,votes,not voted,users\r\n");
    for (const auto& entry : fs::directory_iterator(dir())) {
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path() << " left beside the CSV";
    }
}

// A CSV that could not be written is found before the run changes anything.
TEST_F(Program, CsvThatCannotBeWrittenStopsTheRunBeforeItChangesAnything) {
    copySampleBoard();
    const auto before = snapshot(board());
    const auto result = run("--quiet --csv " + (dir() / "nowhere" / "night.csv").string() + " 1");
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_NE(result.err.find("kwzmaint: --csv: cannot create the CSV file"), std::string::npos) << result.err;
    EXPECT_EQ(snapshot(board()), before);
}

TEST_F(Program, DryRunChangesNoHostByteAndSaysWhatTheRunWouldDo) {
    copySampleBoard();
    writeBytes(board() / "DATA" / "FILELOCK.KWZ", "3\r\n");  // held by another node: reported, not waited for
    const auto before = snapshot(board());

    const auto result = run("--dry-run 1");

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(snapshot(board()), before);
    // The host path beside the DOS form; Windows may spell its directories in another case.
    const std::string staleVotes = "\\DATA\\KWZR9.RND (";
    for (const std::string& expected :
         std::vector<std::string>{"held by node 3", staleVotes, "KWZR9.RND)\n", "remove question",
                                  "question 1: ", "The real run would complete."}) {
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected << " in\n" << result.out;
    }
}

TEST_F(Program, DryRunCreatesNoFileAndReportsWhereTheRealRunWouldStop) {
    const auto empty = run("--dry-run");  // no syspaths.cfg: the real run would create it
    EXPECT_EQ(empty.exitStatus, 4) << "the real run would find no board\n" << empty.err;
    EXPECT_NE(empty.out.find("would complete with status 4, having found no board:\nno board in "), std::string::npos)
        << empty.out;
    EXPECT_TRUE(fs::is_empty(board()));

    std::string paths(360, ' ');
    paths.replace(80, 7, "NOWHERE");
    writeBytes(board() / "syspaths.cfg", paths);
    const auto before = snapshot(board());
    const auto fatal = run("--dry-run 1");
    EXPECT_EQ(fatal.exitStatus, 1);
    EXPECT_NE(fatal.out.find("would stop with:\nUnexpected Error Number  76  Has Occured!"), std::string::npos)
        << fatal.out;
    EXPECT_EQ(snapshot(board()), before);
}

// Cron with --quiet must still hear that the run worked on a directory that
// is not the board's, and a timer must see it fail; the run itself creates
// what the door creates there, as it always did.
TEST_F(Program, ARunInTheWrongDirectoryWarnsEvenWhenQuietAndEndsWithStatusFour) {
    const auto result = run("--quiet 1");
    EXPECT_EQ(result.exitStatus, 4) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::exists(board() / "SYSPATHS.CFG"));
    EXPECT_NE(result.err.find("warning: syspaths.cfg was missing in " + board().string() + ": created it empty"),
              std::string::npos)
        << result.err;
    EXPECT_NE(
        result.err.find("warning: no KWZVOTE.QTN in " + board().string() + " either: is this the board's directory?"),
        std::string::npos)
        << result.err;

    const auto again = run("--quiet 1");  // syspaths.cfg is there now
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(again.err, "");
}

// A board with syspaths.cfg but no question file yet is a new board, not a
// wrong directory.
TEST_F(Program, ANewBoardWithoutQuestionsCompletes) {
    writeBytes(board() / "syspaths.cfg", std::string(360, ' '));
    const auto result = run("--quiet 1");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
}

// -C as make and git take it: the run works in DIR, and relative paths of
// the other options start there.
TEST_F(Program, DirectoryOptionRunsInTheBoardsDirectory) {
    copySampleBoard();
    const fs::path elsewhere = dir() / "ELSEWHER";
    fs::create_directories(elsewhere);
    const auto result = kwz::test::runKwzmaint(
        elsewhere, {"-C", board().string(), "--quiet", "--report", "RUN.JSON", "--drive", "D=.", "1"}, dir());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(fs::exists(board() / "DATA" / "KWZR1.RND"));
    EXPECT_TRUE(fs::exists(board() / "RUN.JSON"));
    EXPECT_TRUE(fs::is_empty(elsewhere));

    const auto missing = kwz::test::runKwzmaint(elsewhere, {"--directory", (dir() / "NOSUCH").string(), "1"}, dir());
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_TRUE(missing.err.starts_with("kwzmaint: -C " + (dir() / "NOSUCH").string() + ": ")) << missing.err;
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The tree by the names the door gives its files, in capitals: a board
// whose host spells them otherwise is compared by what each name holds. Two
// spellings of one name stay apart.
kwz::test::Tree byDosName(const kwz::test::Tree& tree) {
    kwz::test::Tree byName;
    for (const auto& [name, bytes] : tree) {
        std::string capitals = name;
        for (char& c : capitals) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (!byName.emplace(capitals, bytes).second) byName.emplace(name, bytes);
    }
    return byName;
}

void copyInLowerCase(const fs::path& from, const fs::path& to) {
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        std::string name = fs::relative(entry.path(), from).string();
        for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (entry.is_directory()) {
            fs::create_directories(to / name);
        } else {
            fs::copy_file(entry.path(), to / name);
        }
    }
}

// Every name in lower case, as Windows tools write them. Where names fold
// case (the Windows build, FAT, exFAT, a Samba share) the run reaches each
// file under its capitals as well, and must take none for a second spelling
// of itself: the night ends as on the sample board, and the next changes nothing.
TEST_F(Program, ABoardOfLowerCaseNamesEndsAsTheSampleBoardDoes) {
    copySampleBoard();
    ASSERT_EQ(run("--quiet 1").exitStatus, 0);
    const auto capitals = snapshot(board());
    // A directory of its own: a FUSE mount that folds case (exfat-fuse) lets
    // the kernel keep what it saw under one spelling of a name for a moment.
    const fs::path lower = dir() / "lower";
    copyInLowerCase(fs::path(KWZ_EXAMPLES_DIR) / "board", lower);

    const auto night = kwz::test::runKwzmaint(lower, {"--quiet", "1"}, dir());
    EXPECT_EQ(night.exitStatus, 0) << night.err;
    EXPECT_EQ(night.err, "");
    const auto after = snapshot(lower);
    EXPECT_EQ(byDosName(after), byDosName(capitals));

    EXPECT_EQ(kwz::test::runKwzmaint(lower, {"--quiet", "1"}, dir()).exitStatus, 0);
    EXPECT_EQ(kwz::test::treeDifference(snapshot(lower), after), "");
}

}  // namespace
