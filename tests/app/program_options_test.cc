// --report, --show, --colors, --no-color and --check as a sysop uses them:
// the real program on a copy of the sample board, its output in files.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "support/board_maker.h"
#include "support/colour_display.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using kwz::test::kColourDisplay;
using kwz::test::kColourDisplayPlain;
using kwz::test::pathsFile;
using kwz::test::readBytes;
using kwz::test::snapshot;
using kwz::test::writeBytes;
using nlohmann::json;

// Paths given to the program are taken from board(), its working directory, which lies directly
// under dir(). So "../report.json" lands in dir(), outside what snapshot(board()) compares, while
// a bare "logs/report.json" lands on the board itself.
class Options : public ::testing::Test, protected kwz::test::BoardDirectory {
protected:
    // Must name the same file as the "../report.json" that the tests pass on the command line;
    // change one and the other has to follow.
    fs::path reportPath() const { return dir() / "report.json"; }
};

// ---- --report ----

TEST_F(Options, ReportOfACompletedRun) {
    copySampleBoard();
    const auto result = run("--quiet --report ../report.json 1");
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    // json::parse throws on an empty or malformed document, so a report that is absent or cut
    // short fails the test here, before the fields are looked at.
    const json doc = json::parse(readBytes(reportPath()));
    EXPECT_EQ(doc["status"], "completed");
    EXPECT_EQ(doc["exitStatus"], 0);
    EXPECT_EQ(doc["node"], 1);
    EXPECT_EQ(doc["directories"]["data"]["host"], (board() / "DATA").string());
    // Question 4 goes and question 5 takes its number, which leaves the four entries expected
    // under "questions". Other tests here rely on the same renumbering.
    EXPECT_EQ(doc["compaction"]["removed"], json::parse("[4]"));
    EXPECT_EQ(doc["compaction"]["kept"].back(), json::parse(R"({"oldNumber": 5, "newNumber": 4})"));
    ASSERT_EQ(doc["questions"].size(), 4u);
    const json& third = doc["questions"][2];
    EXPECT_EQ(third["question"], "Which evening suits the weekly chat best?");
    EXPECT_EQ(third["author"], "TEST CALLER");
    // The two percentages have different bases: 5 at 25.0 is 5 of 20, while the 4 votes for Monday
    // at 57.1 are 4 of 7 (0.5714).
    EXPECT_EQ(third["notVoted"], json::parse(R"({"count": 5, "percent": 25.0})"));
    EXPECT_EQ(third["answers"][0], json::parse(R"({"number": 1, "text": "Monday", "votes": 4, "percent": 57.1})"));
    EXPECT_TRUE(doc["error"].is_null());
    // The iterator does not descend, so this counts only the entries directly in dir(). Anything
    // more that a fixture or a run leaves there changes the 4.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 4)
        << "board, its two streams' files and the report: no temporary file left";
}

TEST_F(Options, ReportOfAFatalRunNamesTheError) {
    fs::create_directories(board());
    // Neither directory named here is made, and there are no sample files either. The run has to
    // stop at the first one, which is why the report's "file" is expected to hold NOWHERE.
    writeBytes(board() / "syspaths.cfg", pathsFile("NOWHERE", "MENUS"));
    const auto result = run("--report ../report.json 1");
    EXPECT_EQ(result.exitStatus, 1);

    const json doc = json::parse(readBytes(reportPath()));
    EXPECT_EQ(doc["status"], "fatal");
    EXPECT_EQ(doc["exitStatus"], 1);
    EXPECT_EQ(doc["error"]["code"], 76);
    EXPECT_EQ(doc["error"]["meaning"], "Path not found");
    EXPECT_EQ(doc["error"]["fatalLine"], "Unexpected Error Number  76  Has Occured!");
    EXPECT_NE(doc["error"]["file"].get<std::string>().find("NOWHERE"), std::string::npos) << doc["error"];
}

TEST_F(Options, ReportThatCannotBeWrittenStopsTheRunBeforeItChangesAnything) {
    copySampleBoard();
    const auto before = snapshot(board());
    // Nothing makes the directory "missing", so the report cannot be created. Status 2 marks a
    // refusal before the run starts, as against the 1 of a run that ends in a fatal error.
    const auto result = run("--report ../missing/report.json 1");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("kwzmaint: --report: cannot create the report ../missing/report.json"), std::string::npos)
        << result.err;
    EXPECT_EQ(snapshot(board()), before);
}

// A report named among the door's files would replace one of them with
// JSON (the question file itself, say): refused before the run, whatever
// the spelling of the directory, with the real run and the dry run alike.
TEST_F(Options, ReportAmongTheBoardsFilesIsRefusedBeforeTheRun) {
    copySampleBoard();
    // Needed only by the accepted run at the end, but made before the snapshot so that it cannot
    // count as a change in the loop.
    fs::create_directories(board() / "logs");
    // The second row reaches the data directory by a detour, so comparing the text of the paths
    // would not be enough. The last two rows differ only in letter case and must both be refused,
    // even on a host whose file system tells them apart.
    const struct {
        const char* target;
        const char* says;
    } cases[] = {
        {"DATA/KWZVOTE.QTN", "in the board's data directory"},
        {"./DATA/../DATA/KWZR9.RND", "in the board's data directory"},
        {"MENUS/KWZR3.MNU", "in the board's display directory"},
        {"MENUS/report.json", "in the board's display directory"},
        {"syspaths.cfg", "would replace the board's syspaths.cfg"},
        {"SYSPATHS.CFG", "would replace the board's syspaths.cfg"},
    };
    // One snapshot serves all 24 runs (6 targets, 2 options, 2 modes), because none of them may
    // change the board. If one does, the later comparisons fail too, so look at the first failure.
    const auto before = snapshot(board());
    for (const auto& c : cases) {
        for (const std::string option : {"--report ", "--csv "}) {
            for (const std::string mode : {"", "--dry-run "}) {
                // Adds the mode, option and target to each failure below, which would otherwise
                // not tell which of the combinations it came from.
                SCOPED_TRACE(mode + option + c.target);
                const auto result = run(mode + option + c.target + " 1");
                EXPECT_EQ(result.exitStatus, 2) << result.err;
                EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
                EXPECT_EQ(snapshot(board()), before);
            }
        }
    }
    // Outside them, beside the board's files, a report is written as ever.
    const auto beside = run("--quiet --dry-run --report logs/report.json 1");
    EXPECT_EQ(beside.exitStatus, 0) << beside.err;
    // The board is not compared with the snapshot after this run, since the report is itself a new
    // file on it.
    EXPECT_TRUE(fs::exists(board() / "logs" / "report.json"));
}

TEST_F(Options, ReportToStandardOutputSendsTheLogToTheErrorStream) {
    copySampleBoard();
    const auto result = run("--report - 1");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Parsing the whole stream is the check that no log line got into it: any text besides the
    // document makes the parse throw.
    const json doc = json::parse(result.out);
    EXPECT_EQ(doc["status"], "completed");
    EXPECT_NE(result.err.find("Tallying the questions"), std::string::npos) << result.err;
    const auto quiet = run("--quiet --report - 1");
    // This second run works on the board the first one has already compacted, so only the status
    // is compared, not the question counts.
    EXPECT_EQ(json::parse(quiet.out)["status"], "completed");
    EXPECT_EQ(quiet.err, "");
    // A program that took "-" for a file name would have made that file in its working directory,
    // the board.
    EXPECT_FALSE(fs::exists(board() / "-"));
}

TEST_F(Options, DryRunReportIsTheOnlyFileItWrites) {
    copySampleBoard();
    const auto before = snapshot(board());
    const auto result = run("--dry-run --report ../report.json 1");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(snapshot(board()), before);
    const json doc = json::parse(readBytes(reportPath()));
    EXPECT_EQ(doc["dryRun"], true);
    // The count is the one after compaction although the question files are untouched: the dry run
    // works out the renumbering without storing it.
    EXPECT_EQ(doc["compaction"]["questionsAfter"], 4);
}

// The dry run's CSV is the real run's, and the board stays as it was.
TEST_F(Options, DryRunCsvHoldsWhatTheRealRunTallies) {
    copySampleBoard();
    const auto before = snapshot(board());
    // The dry run has to come first. The real run compacts the board, and a dry run after it would
    // tally questions already renumbered.
    const auto dry = run("--dry-run --quiet --csv ../dry.csv 1");
    ASSERT_EQ(dry.exitStatus, 0) << dry.err;
    EXPECT_EQ(snapshot(board()), before);
    const auto real = run("--quiet --csv ../real.csv 1");
    ASSERT_EQ(real.exitStatus, 0) << real.err;
    const std::string tallied = readBytes(dir() / "real.csv");
    // The row starting "4,5," is the question renumbered from 5 to 4, and the CR LF before it ties
    // the match to the start of a line. It also shows that the comparison below is not between two
    // empty files.
    EXPECT_NE(tallied.find("\r\n4,5,"), std::string::npos) << tallied;
    EXPECT_EQ(readBytes(dir() / "dry.csv"), tallied);
}

// ---- --show ----

TEST_F(Options, ShowIsPlainTextOffATerminal) {
    copySampleBoard();
    writeBytes(board() / "MENUS" / "KWZR3.MNU", kColourDisplay);
    // The second command sets a colour and still expects plain text: --colors changes which
    // colours are used, not whether they are used.
    for (const char* arguments : {"--show 3", "--show 3 --colors 1=red"}) {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitStatus, 0) << arguments << ": " << result.err;
        EXPECT_EQ(result.out, kColourDisplayPlain) << arguments;
    }
}

TEST_F(Options, ShowOfAMissingDisplayExitsOneAndCreatesNothing) {
    // An empty directory: the run would create syspaths.cfg here, --show must not.
    const auto result = run("--show 2");
    // The command is well formed and only the display is absent, hence 1 and not the 2 of a
    // command line that is refused.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("question 2 has no results display: KWZR2.MNU"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(board()));
}

// ---- --check ----

TEST_F(Options, CheckOfTheSampleBoardFindsNothingAndChangesNothing) {
    copySampleBoard();
    const auto before = snapshot(board());
    const auto result = run("--check 1");
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("No problems found"), std::string::npos) << result.out;
    EXPECT_EQ(snapshot(board()), before);
}

TEST_F(Options, CheckReportsWhatWouldStopTheRunAndExitsOne) {
    copySampleBoard();
    fs::remove(board() / "MENUS" / "KWZV5.MNU");
    // The lock file holds the number of the node that has the lock. The check runs as node 1, so
    // it finds the lock taken by another node; it reports that and returns instead of waiting.
    writeBytes(board() / "DATA" / "FILELOCK.KWZ", "2\r\n");
    const auto before = snapshot(board());

    const auto result = run("--check --quiet 1");

    EXPECT_EQ(result.exitStatus, 1);
    // The whole output is compared, so the order counts (the lock before the questions) and
    // --quiet may leave nothing but the findings. Question 5 keeps its old number and file name,
    // with the number it would get, 4, in brackets.
    EXPECT_EQ(result.out,
              "note: " + (board() / "DATA" / "FILELOCK.KWZ").string() +
                  ": held by node 2: the run would wait until node 2 frees it (with --lock-timeout it gives up "
                  "with exit status 3)\n"
                  "error: question 5 (4 after the compaction), " +
                  (board() / "MENUS" / "KWZV5.MNU").string() +
                  ": missing, and the question has 3 answers: the run would stop with error 52 (Bad file number)\n");
    EXPECT_EQ(snapshot(board()), before);
}

// A monitoring job scrapes the findings: the same check, as JSON.
TEST_F(Options, CheckWritesItsFindingsAsJsonWithReport) {
    copySampleBoard();
    fs::remove(board() / "MENUS" / "KWZV5.MNU");
    writeBytes(board() / "DATA" / "FILELOCK.KWZ", "2\r\n");
    const auto before = snapshot(board());
    // An absolute path outside the board, so that the report does not upset the snapshot
    // comparison.
    const fs::path report = dir() / "CHECK.JSN";

    const auto result = run("--check --quiet --report " + report.string() + " 1");

    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(snapshot(board()), before);
    const auto doc = nlohmann::json::parse(readBytes(report));
    EXPECT_EQ(doc["check"], true);
    EXPECT_EQ(doc["exitStatus"], 1);
    EXPECT_EQ(doc["errors"], 1);
    EXPECT_EQ(doc["notes"], 1);
    ASSERT_EQ(doc["findings"].size(), 2u) << doc.dump(2);
    const auto& lock = doc["findings"][0];
    EXPECT_EQ(lock["severity"], "note");
    // The lock concerns no single question, so the field is present but null.
    EXPECT_TRUE(lock["question"].is_null());
    EXPECT_EQ(lock["hostPath"], (board() / "DATA" / "FILELOCK.KWZ").string());
    const auto& menu = doc["findings"][1];
    EXPECT_EQ(menu["severity"], "error");
    EXPECT_EQ(menu["question"], 5);
    EXPECT_EQ(menu["numberAfterCompaction"], 4);
    // "file" is the name as the door writes it, with a backslash, whereas "hostPath" is the path
    // on this machine.
    EXPECT_EQ(menu["file"], "MENUS\\KWZV5.MNU");
    EXPECT_TRUE(menu["text"].get<std::string>().starts_with("missing, and the question has 3 answers")) << menu;

    // The board still has both faults, because the first check changed nothing. With the document
    // on standard output, the readable findings move to the error stream.
    const auto toOut = run("--check --report - 1");
    EXPECT_EQ(nlohmann::json::parse(toOut.out)["exitStatus"], 1) << "standard output is the document alone";
    EXPECT_NE(toOut.err.find("error: question 5"), std::string::npos) << toOut.err;
}

// A read-only display that tonight's run deletes (question 4 is marked
// deleted). Windows deletes no read-only file, so --check says the run would
// stop there, and it does; a POSIX host deletes it as any other.
TEST_F(Options, CheckAndTheRunMeetAReadOnlyFileTheRunDeletesAsTheHostDoes) {
    copySampleBoard();
    const fs::path display = board() / "MENUS" / "KWZR4.MNU";
    fs::permissions(display, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Read before the run, because another question's display will have taken this file name by
    // the time it is compared.
    const std::string deleted = readBytes(display);
    const auto before = snapshot(board());

    const auto check = run("--check --quiet 1");
    // Has to stand between the two runs: the check must leave the board alone, while the run after
    // it is meant to change it.
    EXPECT_EQ(snapshot(board()), before);
    const auto night = run("--quiet 1");

#ifdef _WIN32
    EXPECT_EQ(check.exitStatus, 1) << check.out;
    EXPECT_NE(check.out.find(display.string() +
                             ": cannot be deleted by the user this check runs as (the file is read-only, or its "
                             "access list does not let this user delete it): the run would stop with error 75"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(night.exitStatus, 1) << night.err;
    EXPECT_NE(night.err.find("Unexpected Error Number  75  Has Occured!"), std::string::npos) << night.err;
#else
    // On POSIX, deleting a file needs write permission on its directory, not on the file, so the
    // read-only mode is no finding at all.
    EXPECT_EQ(check.exitStatus, 0) << check.out;
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(night.exitStatus, 0) << night.err;
    EXPECT_NE(readBytes(display), deleted) << "question 5's display, renumbered, in its place";
#endif
}

TEST_F(Options, CheckOfAnEmptyDirectoryWarnsAboutTheMissingPathsFileAndCreatesNothing) {
    const auto result = run("--check");
    // Missing files that the run would create itself are reported but do not make the check fail,
    // unlike the missing menu of question 5 above.
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_NE(result.out.find((board() / "SYSPATHS.CFG").string() + ": missing"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("missing: the run creates it empty"), std::string::npos) << result.out;
    EXPECT_TRUE(fs::is_empty(board()));
}

// ---- the command line ----

TEST_F(Options, OptionsThatCannotGoTogetherOrCannotBeReadExitTwoTouchingNothing) {
    copySampleBoard();
    const auto before = snapshot(board());
    // clang-format off
    const char* cases[] = {
        "--show 3 1",           "--show 3 --check",        "--show 3 --dry-run", "--show 3 --report r.json",
        "--show 3 --lock-timeout 5", "--check --metrics m.prom", "--check --dry-run",  "--check --lock-timeout 5",
        "--show 0",             "--show 10000",            "--show three",       "--show",
        "--colors 1=purple --show 3", "--colors 12=red --show 3", "--report",
        "--check --csv c.csv",  "--show 3 --csv c.csv",    "--html site --csv c.csv", "--csv",
        "--report out 1 --csv ./out", "--csv x/../m.prom --metrics m.prom", "--report - --csv - 1",
    };
    // clang-format on
    for (const char* arguments : cases) {
        // Several rows are refused only for naming one file twice: "out" and "./out", or
        // "x/../m.prom" and "m.prom". The relative names would land on the board, so a refused
        // command that had already opened its output would show in the snapshot.
        const auto result = run(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments << ": " << result.out;
        EXPECT_FALSE(result.err.empty()) << arguments;
        EXPECT_EQ(result.out, "") << arguments;
    }
    EXPECT_EQ(snapshot(board()), before);
}

// Every option --help lists is in the manual page, so the two cannot drift apart.
TEST_F(Options, TheManualPageCoversEveryOption) {
    const auto help = run("--help");
    ASSERT_EQ(help.exitStatus, 0);
    // The page is found from the examples directory, so the test depends on docs and the examples
    // being side by side.
    const std::string manual = readBytes(fs::path(KWZ_EXAMPLES_DIR).parent_path() / "docs" / "kwzmaint.1");
    ASSERT_FALSE(manual.empty());
    std::set<std::string> options;
    const auto isNameChar = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
    for (auto at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
        // Starts after the two hyphens and runs over lower-case letters and hyphens, so
        // "--dry-run" is taken whole and a space, "=" or "[" ends the name.
        auto end = at + 2;
        while (end < help.out.size() && isNameChar(help.out[end])) ++end;
        // Asks for at least two characters after the hyphens, which drops a bare "--". The set
        // keeps one copy of an option that the help mentions several times.
        if (end > at + 3) options.insert(help.out.substr(at, end - at));
    }
    // Without this, a change in the help's layout that hid the options from the scan would leave
    // the loop below with nothing to check, and the test would pass.
    ASSERT_GT(options.size(), 5u);
    for (const auto& name : options) {
        // groff writes a minus as \- in option names.
        std::string escaped;
        // Each hyphen is escaped, the inner ones too: "--dry-run" is looked for as "\-\-dry\-run".
        for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(escaped), std::string::npos) << name << " is not in docs/kwzmaint.1";
    }
}

}  // namespace
