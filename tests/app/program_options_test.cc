// --report, --show, --colors, --no-color and --check as a sysop uses them:
// the real program on a copy of the sample board.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include "support/board_maker.h"
#include "support/process.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using kwz::test::pathsFile;
using kwz::test::readBytes;
using kwz::test::snapshot;
using kwz::test::writeBytes;
using nlohmann::json;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kwXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directories(board());
    }
    void TearDown() override { fs::remove_all(dir_); }

    void copySampleBoard() {
        fs::remove_all(board());
        fs::copy(fs::path(KWZ_EXAMPLES_DIR) / "board", board(), fs::copy_options::recursive);
    }
    fs::path board() const { return dir_ / "board"; }
    fs::path reportPath() const { return dir_ / "report.json"; }

    // kwzmaint in the board directory, output redirected (no terminal).
    Result run(const std::string& arguments, const std::string& environment = "") {
        const std::string command = "cd '" + board().string() + "' && " + environment + " " +
                                    kwz::test::programForShell(KWZ_BINARY) + " " + arguments + " >'" +
                                    (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "' </dev/null";
        const int raw = std::system(command.c_str());
        Result result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = readBytes(dir_ / "out");
        result.err = readBytes(dir_ / "err");
        return result;
    }

    // kwzmaint with its standard output on a terminal of its own (a pseudo
    // terminal that passes bytes unchanged), as a sysop at a console sees it.
    Result runOnTerminal(const std::string& arguments, const std::string& environment = "") {
        Result result;
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
        const std::string slaveName = ptsname(master);
        const pid_t child = fork();
        if (child == 0) {
            const int slave = open(slaveName.c_str(), O_RDWR);
            termios modes{};
            tcgetattr(slave, &modes);
            modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no LF to CR LF
            tcsetattr(slave, TCSANOW, &modes);
            dup2(slave, STDOUT_FILENO);
            close(slave);
            close(master);
            const std::string command = "cd '" + board().string() + "' && " + environment + " exec " +
                                        kwz::test::programForShell(KWZ_BINARY) + " " + arguments + " 2>'" +
                                        (dir_ / "err").string() + "' </dev/null";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        char buffer[4096];
        while (true) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                result.out.append(buffer, static_cast<std::size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // EIO: the program and every copy of the terminal are gone
            }
        }
        close(master);
        int raw = 0;
        waitpid(child, &raw, 0);
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.err = readBytes(dir_ / "err");
        return result;
    }

    fs::path dir_;
};

// ---- --report ----

TEST_F(Options, ReportOfACompletedRun) {
    copySampleBoard();
    const Result result = run("--quiet --report ../report.json 1");
    ASSERT_EQ(result.status, 0) << result.err;

    const json doc = json::parse(readBytes(reportPath()));
    EXPECT_EQ(doc["status"], "completed");
    EXPECT_EQ(doc["exitStatus"], 0);
    EXPECT_EQ(doc["node"], 1);
    EXPECT_EQ(doc["directories"]["data"]["host"], (board() / "DATA").string());
    EXPECT_EQ(doc["compaction"]["removed"], json::parse("[4]"));
    EXPECT_EQ(doc["compaction"]["kept"].back(), json::parse(R"({"oldNumber": 5, "newNumber": 4})"));
    ASSERT_EQ(doc["questions"].size(), 4u);
    const json& third = doc["questions"][2];
    EXPECT_EQ(third["question"], "Which evening suits the weekly chat best?");
    EXPECT_EQ(third["author"], "TEST CALLER");
    EXPECT_EQ(third["notVoted"], json::parse(R"({"count": 5, "percent": 25.0})"));
    EXPECT_EQ(third["answers"][0], json::parse(R"({"number": 1, "text": "Monday", "votes": 4, "percent": 57.1})"));
    EXPECT_TRUE(doc["error"].is_null());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4)
        << "board, out, err and the report: no temporary file left";
}

TEST_F(Options, ReportOfAFatalRunNamesTheError) {
    fs::create_directories(board());
    writeBytes(board() / "syspaths.cfg", pathsFile("NOWHERE", "MENUS"));
    const Result result = run("--report ../report.json 1");
    EXPECT_EQ(result.status, 1);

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
    const Result result = run("--report ../missing/report.json 1");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("kwzmaint: --report: cannot create the report ../missing/report.json"), std::string::npos)
        << result.err;
    EXPECT_EQ(snapshot(board()), before);
}

// A target that is no regular file is never replaced by a file of ours,
// and the run is refused before it touches the board.
TEST_F(Options, ReportOntoSomethingThatIsNoRegularFileIsRefusedBeforeTheRun) {
    copySampleBoard();
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const auto before = snapshot(board());
    for (const std::string target : {"/dev/full", "../fifo", "/dev/null"}) {
        const Result result = run("--report " + target + " 1");
        EXPECT_EQ(result.status, 2) << target;
        EXPECT_NE(result.err.find("is not a regular file"), std::string::npos) << target << ": " << result.err;
        EXPECT_EQ(snapshot(board()), before) << target;
    }
    struct stat fifo {};
    ASSERT_EQ(lstat((dir_ / "fifo").c_str(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode)) << "nothing replaced it";
}

TEST_F(Options, ReportThroughASymbolicLinkReplacesTheFileItNames) {
    copySampleBoard();
    fs::create_directories(dir_ / "logs");
    writeBytes(dir_ / "logs" / "kwzmaint.json", "old");
    fs::create_symlink(dir_ / "logs" / "kwzmaint.json", dir_ / "report.json");
    const Result result = run("--quiet --report ../report.json 1");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "report.json")) << "the link stays a link";
    const json doc = json::parse(readBytes(dir_ / "logs" / "kwzmaint.json"));
    EXPECT_EQ(doc["status"], "completed");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "logs"), {}), 1) << "no temporary file left";
}

TEST_F(Options, ReportToStandardOutputSendsTheLogToTheErrorStream) {
    copySampleBoard();
    const Result result = run("--report - 1");
    ASSERT_EQ(result.status, 0) << result.err;
    const json doc = json::parse(result.out);
    EXPECT_EQ(doc["status"], "completed");
    EXPECT_NE(result.err.find("Tallying the questions"), std::string::npos) << result.err;
    const Result quiet = run("--quiet --report - 1");
    EXPECT_EQ(json::parse(quiet.out)["status"], "completed");
    EXPECT_EQ(quiet.err, "");
    EXPECT_FALSE(fs::exists(board() / "-"));
}

TEST_F(Options, DryRunReportIsTheOnlyFileItWrites) {
    copySampleBoard();
    const auto before = snapshot(board());
    const Result result = run("--dry-run --report ../report.json 1");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(snapshot(board()), before);
    const json doc = json::parse(readBytes(reportPath()));
    EXPECT_EQ(doc["dryRun"], true);
    EXPECT_EQ(doc["compaction"]["questionsAfter"], 4);
}

// ---- --show ----

std::string code(char c) { return std::string("\x03") + c; }
std::string sgr(const std::string& parameters) { return "\x1b[" + parameters + "m"; }

// A results display holding every colour code of the default table, in the
// layout the run writes, and a byte that must not reach the terminal raw.
const std::string kDisplay = code('1') + "Date of question:" + code('9') + "031596\r\n" + code('B') + "    5 " +
                             code('2') + " 25.0 %\x1b[2J" + code('0') + "\r\n" + code('3') + "3" + code('4') + "4" +
                             code('5') + "5" + code('6') + "6" + code('7') + "7" + code('8') + "8" + code('A') + "A" +
                             code('C') + "C" + code('D') + "D" + code('E') + "E" + code('F') + "F\r\n";

const std::string kPlain =
    "Date of question:031596\n"
    "    5  25.0 %←[2J\n"
    "345678ACDEF\n";

TEST_F(Options, ShowOnATerminalDrawsTheColourCodesInColour) {
    copySampleBoard();
    writeBytes(board() / "MENUS" / "KWZR3.MNU", kDisplay);
    const auto before = snapshot(board());

    const Result result = runOnTerminal("--show 3", "TERM=xterm");

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, sgr("0;34") + "Date of question:" + sgr("0;94") + "031596\n" + sgr("0;96") + "    5 " +
                              sgr("0;32") + " 25.0 %←[2J" + sgr("0") + "\n" + sgr("0;36") + "3" + sgr("0;31") + "4" +
                              sgr("0;35") + "5" + sgr("0;33") + "6" + sgr("0;37") + "7" + sgr("0;90") + "8" +
                              sgr("0;92") + "A" + sgr("0;91") + "C" + sgr("0;95") + "D" + sgr("0;93") + "E" +
                              sgr("0;97") + "F" + sgr("0") + "\n");
    EXPECT_EQ(snapshot(board()), before);
}

TEST_F(Options, ShowColoursCanBeChanged) {
    copySampleBoard();
    writeBytes(board() / "MENUS" / "KWZR3.MNU", code('1') + "Q" + code('9') + "x" + code('2') + "y\r\n");
    const Result result = runOnTerminal("--show 3 --colors 1=bold-cyan,9=yellow", "TERM=xterm");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, sgr("0;1;36") + "Q" + sgr("0;33") + "x" + sgr("0;32") + "y" + sgr("0") + "\n");
}

TEST_F(Options, ShowIsPlainTextOffATerminalWithNoColorWithNO_COLOROrOnADumbTerminal) {
    copySampleBoard();
    writeBytes(board() / "MENUS" / "KWZR3.MNU", kDisplay);
    // clang-format off
    const struct {
        bool terminal;
        const char* arguments;
        const char* environment;
    } cases[] = {
        {false, "--show 3", ""},
        {false, "--show 3 --colors 1=red", ""},
        {true, "--show 3 --no-color", ""},
        {true, "--show 3", "NO_COLOR=1"},
        {true, "--show 3", "TERM=dumb"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const Result result = c.terminal ? runOnTerminal(c.arguments, c.environment) : run(c.arguments, c.environment);
        EXPECT_EQ(result.status, 0) << c.arguments << ": " << result.err;
        EXPECT_EQ(result.out, kPlain) << c.arguments << " " << c.environment;
    }
}

TEST_F(Options, ShowOfAMissingDisplayExitsOneAndCreatesNothing) {
    // An empty directory: the run would create syspaths.cfg here, --show must not.
    const Result result = run("--show 2");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("question 2 has no results display: KWZR2.MNU"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(board()));
}

// ---- --check ----

TEST_F(Options, CheckOfTheSampleBoardFindsNothingAndChangesNothing) {
    copySampleBoard();
    const auto before = snapshot(board());
    const Result result = run("--check 1");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("No problems found"), std::string::npos) << result.out;
    EXPECT_EQ(snapshot(board()), before);
}

TEST_F(Options, CheckReportsWhatWouldStopTheRunAndExitsOne) {
    copySampleBoard();
    fs::remove(board() / "MENUS" / "KWZV5.MNU");
    writeBytes(board() / "DATA" / "FILELOCK.KWZ", "2\r\n");
    const auto before = snapshot(board());

    const Result result = run("--check --quiet 1");

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "error: " + (board() / "DATA" / "FILELOCK.KWZ").string() +
                  ": held by node 2: the run would wait until node 2 frees it (with --lock-timeout it gives up "
                  "with exit status 3)\n"
                  "error: question 5 (4 after the compaction), " +
                  (board() / "MENUS" / "KWZV5.MNU").string() +
                  ": missing, and the question has 3 answers: the run would stop with error 52 (Bad file number)\n");
    EXPECT_EQ(snapshot(board()), before);
}

TEST_F(Options, CheckOfAnEmptyDirectoryWarnsAboutTheMissingPathsFileAndCreatesNothing) {
    const Result result = run("--check");
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find((board() / "SYSPATHS.CFG").string() + ": missing"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("missing: the run creates it empty"), std::string::npos) << result.out;
    EXPECT_TRUE(fs::is_empty(board()));
}

// The night a sysop's board lost its run: the display directory is not the
// running user's to change. --check says so as that user, changing nothing,
// and the run as that user indeed does not complete.
TEST_F(Options, CheckSeesWhatTheRunningUserMayNotDoAndTheRunMeetsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    copySampleBoard();
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chown((board() / "DATA").c_str(), 65534, 65534), 0);  // the data directory is nobody's
    const auto before = snapshot(board());

    const Result check = run("--check 1", nobody);

    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_NE(check.out.find("error: " + (board() / "MENUS").string() +
                             ": the user this check runs as cannot create, rename or delete files in the display "
                             "directory: the run would stop with error 75"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("KWZVOTE.QTN: belongs to user 0, group 0, not to the user this check runs as"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.out.find((board() / "DATA").string() + ": the user"), std::string::npos) << check.out;
    EXPECT_EQ(snapshot(board()), before);

    const Result night = run("--quiet 1", nobody);
    EXPECT_EQ(night.status, 1) << night.err;
    EXPECT_NE(night.err.find("Unexpected Error Number"), std::string::npos) << night.err;
}

// ---- the command line ----

TEST_F(Options, ATerminalWithoutCursorAddressingGetsThePlainLog) {
    for (const char* environment : {"TERM=dumb", "unset TERM;"}) {
        copySampleBoard();
        const Result result = runOnTerminal("1", environment);
        EXPECT_EQ(result.status, 0) << environment << ": " << result.err;
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << environment << ": " << result.out;
        EXPECT_NE(result.out.find("Tallying the questions\n"), std::string::npos) << environment << ": " << result.out;
    }
    copySampleBoard();
    const Result drawn = runOnTerminal("1", "TERM=xterm");
    EXPECT_NE(drawn.out.find("\x1b["), std::string::npos) << "a terminal that addresses is drawn on";
}

TEST_F(Options, OptionsThatCannotGoTogetherOrCannotBeReadExitTwoTouchingNothing) {
    copySampleBoard();
    const auto before = snapshot(board());
    // clang-format off
    const char* cases[] = {
        "--show 3 1",           "--show 3 --check",        "--show 3 --dry-run", "--show 3 --report r.json",
        "--show 3 --lock-timeout 5", "--check --report r.json", "--check --dry-run",  "--check --lock-timeout 5",
        "--show 0",             "--show 10000",            "--show three",       "--show",
        "--colors 1=purple --show 3", "--colors 12=red --show 3", "--report",
    };
    // clang-format on
    for (const char* arguments : cases) {
        const Result result = run(arguments);
        EXPECT_EQ(result.status, 2) << arguments << ": " << result.out;
        EXPECT_FALSE(result.err.empty()) << arguments;
        EXPECT_EQ(result.out, "") << arguments;
    }
    EXPECT_EQ(snapshot(board()), before);
}

// Every option --help lists is in the manual page, so the two cannot drift apart.
TEST_F(Options, TheManualPageCoversEveryOption) {
    const Result help = run("--help");
    ASSERT_EQ(help.status, 0);
    const std::string manual = readBytes(fs::path(KWZ_EXAMPLES_DIR).parent_path() / "docs" / "kwzmaint.1");
    ASSERT_FALSE(manual.empty());
    std::set<std::string> options;
    const auto isNameChar = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
    for (auto at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
        auto end = at + 2;
        while (end < help.out.size() && isNameChar(help.out[end])) ++end;
        if (end > at + 3) options.insert(help.out.substr(at, end - at));
    }
    ASSERT_GT(options.size(), 5u);
    for (const auto& name : options) {
        // groff writes a minus as \- in option names.
        std::string escaped;
        for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(escaped), std::string::npos) << name << " is not in docs/kwzmaint.1";
    }
}

}  // namespace
