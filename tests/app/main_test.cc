// The kwzmaint program as cron and a sysop start it: exit statuses, what it
// prints, and a dry run that leaves every host byte as it was.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include "support/process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using kwz::test::readBytes;
using kwz::test::snapshot;
using kwz::test::writeBytes;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // An 8.3 name, so that every part of the board's path is a DOS name.
        std::string pattern = (fs::temp_directory_path() / "kwXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    void copySampleBoard() { fs::copy(fs::path(KWZ_EXAMPLES_DIR) / "board", board(), fs::copy_options::recursive); }
    fs::path board() const { return dir_ / "board"; }

    // Runs kwzmaint in the board directory, output redirected (no terminal).
    Result run(const std::string& arguments, const std::string& environment = "") {
        fs::create_directories(board());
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

    fs::path dir_;
};

TEST_F(Program, HelpVersionAndUnusableCommandLines) {
    const Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--dry-run"), std::string::npos);

    const Result version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kwzmaint ") + KWZ_VERSION + "\n");

    for (const char* arguments : {"--bogus", "--drive nonsense 1", "--lock-timeout later 1"}) {
        const Result bad = run(arguments);
        EXPECT_EQ(bad.status, 2) << arguments;
        EXPECT_FALSE(bad.err.empty()) << arguments;
    }
    EXPECT_TRUE(fs::is_empty(board())) << "an unusable command line touches nothing";
}

TEST_F(Program, CompleteRunExitsZeroAndLogsPlainLines) {
    copySampleBoard();
    const Result result = run("1");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "no escape codes when not on a terminal";
    EXPECT_FALSE(fs::exists(board() / "DATA" / "FILELOCK.KWZ"));
    EXPECT_FALSE(fs::exists(board() / "DATA" / "KWZR9.RND"));
}

TEST_F(Program, FatalErrorExitsOneWithTheFatalLineAndItsDetail) {
    std::string paths(360, ' ');
    paths.replace(80, 7, "NOWHERE");
    fs::create_directories(board());
    writeBytes(board() / "syspaths.cfg", paths);

    const Result result = run("1");

    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Unexpected Error Number  76  Has Occured!\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("NOWHERE"), std::string::npos) << result.err;
}

TEST_F(Program, DrivesOfThePathsFileMapOntoHostDirectories) {
    copySampleBoard();
    std::string paths(360, ' ');
    paths.replace(80, 7, "D:\\DATA");
    paths.replace(160, 8, "d:\\menus");
    writeBytes(board() / "syspaths.cfg", paths);
    fs::remove(board() / "MENUS" / "KWZR1.MNU");

    const Result unmapped = run("1");
    EXPECT_EQ(unmapped.status, 1);
    EXPECT_NE(unmapped.err.find("--drive"), std::string::npos) << "the detail says how to map it:\n" << unmapped.err;

    const Result mapped = run("--drive D=. 1");
    EXPECT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_TRUE(fs::exists(board() / "MENUS" / "KWZR1.MNU"));

    // Set once for cron or a unit: the variable maps for the run, --check and
    // --show alike, and a --drive of the same letter wins over it.
    fs::remove(board() / "MENUS" / "KWZR1.MNU");
    const Result fromVariable = run("1", "KWZMAINT_DRIVES=D=.");
    EXPECT_EQ(fromVariable.status, 0) << fromVariable.err;
    EXPECT_TRUE(fs::exists(board() / "MENUS" / "KWZR1.MNU"));
    EXPECT_EQ(run("--check 1", "KWZMAINT_DRIVES=D=.").status, 0);
    EXPECT_EQ(run("--show 1", "KWZMAINT_DRIVES=D=.").status, 0);
    const Result overridden = run("--drive D=/ 1", "KWZMAINT_DRIVES=D=.");
    EXPECT_EQ(overridden.status, 1) << "D: is the host root, where no DATA is";
}

TEST_F(Program, LockOfAnotherNodeBeyondTheTimeoutExitsThree) {
    copySampleBoard();
    writeBytes(board() / "DATA" / "FILELOCK.KWZ", "3\r\n");
    const auto before = snapshot(board());

    const Result result = run("--lock-timeout 0 1");

    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("node 3"), std::string::npos) << result.err;
    EXPECT_EQ(snapshot(board()), before);
}

TEST_F(Program, DryRunChangesNoHostByteAndSaysWhatTheRunWouldDo) {
    copySampleBoard();
    writeBytes(board() / "DATA" / "FILELOCK.KWZ", "3\r\n");  // held by another node: reported, not waited for
    const auto before = snapshot(board());

    const Result result = run("--dry-run 1");

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(snapshot(board()), before);
    for (const char* expected :
         {"held by node 3", "\\DATA\\KWZR9.RND\n", "remove question", "question 1: ", "The real run would complete."}) {
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected << " in\n" << result.out;
    }
}

TEST_F(Program, DryRunCreatesNoFileAndReportsWhereTheRealRunWouldStop) {
    const Result empty = run("--dry-run");  // no syspaths.cfg: the real run would create it
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(fs::is_empty(board()));

    std::string paths(360, ' ');
    paths.replace(80, 7, "NOWHERE");
    writeBytes(board() / "syspaths.cfg", paths);
    const auto before = snapshot(board());
    const Result fatal = run("--dry-run 1");
    EXPECT_EQ(fatal.status, 1);
    EXPECT_NE(fatal.out.find("would stop with:\nUnexpected Error Number  76  Has Occured!"), std::string::npos)
        << fatal.out;
    EXPECT_EQ(snapshot(board()), before);
}

// Cron with --quiet must still hear that the run worked on a directory that
// is not the board's; the run itself goes on as it always did.
TEST_F(Program, ARunInTheWrongDirectoryWarnsEvenWhenQuiet) {
    const Result result = run("--quiet 1");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::exists(board() / "SYSPATHS.CFG"));
    EXPECT_NE(result.err.find("warning: syspaths.cfg was missing in " + board().string() + ": created it empty"),
              std::string::npos)
        << result.err;
    EXPECT_NE(
        result.err.find("warning: no KWZVOTE.QTN in " + board().string() + " either: is this the board's directory?"),
        std::string::npos)
        << result.err;

    const Result again = run("--quiet 1");  // syspaths.cfg is there now
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
}

}  // namespace
