// Options as only a Linux host shows them: on a pseudo terminal, onto a
// FIFO or a device, through a symbolic link, and as another user.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/board_maker.h"
#include "support/colour_display.h"
#include "support/file_system_abilities.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using kwz::test::colourCode;
using kwz::test::kColourDisplay;
using kwz::test::kColourDisplayPlain;
using kwz::test::ProcessResult;
using kwz::test::readBytes;
using kwz::test::snapshot;
using kwz::test::writeBytes;
using nlohmann::json;

// Builds one terminal colour sequence: sgr("0;34") is ESC, then [0;34m. The leading 0 in the
// expected values clears the attributes set before, so no colour inherits boldness from the last.
std::string sgr(const std::string& parameters) { return "\x1b[" + parameters + "m"; }

// Adds two ways of starting the program to the board fixture: on a pseudo terminal, where it may
// draw and colour, and as a user without root's rights. Both collect exit status, standard output
// and standard error into one ProcessResult, as run() does.
class OptionsOnLinux : public ::testing::Test, protected kwz::test::BoardDirectory {
protected:
    // kwzmaint with its standard output on a terminal of its own (a pseudo
    // terminal that passes bytes unchanged), as a sysop at a console sees it;
    // `environment` changes ours (as environmentWith).
    ProcessResult runOnTerminal(std::string_view arguments, const std::vector<std::string>& environment = {}) {
        ProcessResult result;
        // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
        // ptsname returns a pointer to static storage that a later call overwrites, so the name is
        // copied at once.
        const std::string slaveName = ptsname(master);
        std::vector<std::string> argv = {KWZ_BINARY};
        for (auto& word : kwz::test::words(arguments)) argv.push_back(word);
        argv = kwz::test::programCommand(argv);
        const std::vector<std::string> variables = kwz::test::environmentWith(environment);
        // These arrays point into the strings of argv and variables, so neither vector may change
        // before execve has used them. Both arrays must end in a null pointer.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (const auto& v : variables) env.push_back(const_cast<char*>(v.c_str()));
        env.push_back(nullptr);
        const std::string errPath = (dir() / "stderr.txt").string();
        const pid_t child = fork();
        if (child == 0) {
            // Only the child opens this end. If the parent held it open too, its read loop would
            // never see the terminal close and the test would hang.
            const int slave = open(slaveName.c_str(), O_RDWR);
            termios modes{};
            tcgetattr(slave, &modes);
            modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no LF to CR LF
            tcsetattr(slave, TCSANOW, &modes);
            const int in = open("/dev/null", O_RDONLY);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Status 126 means the setup failed and 127 that the program could not be started.
            // _exit leaves without running the exit handlers or flushing the stdio buffers copied
            // from the test process.
            if (slave < 0 || in < 0 || err < 0 || chdir(board().c_str()) != 0) _exit(126);
            dup2(in, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            close(slave);
            close(master);
            // execve does not search PATH, so the first word must be a path to the program.
            execve(args[0], args.data(), env.data());
            _exit(127);
        }
        char buffer[4096];
        // The output is drained before waitpid. A terminal buffers only a little, so a program
        // with much to print would block in its write while the parent waited for it to end.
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
        // A program ended by a signal gives -1, which no exit status can equal.
        result.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.err = readBytes(errPath);
        return result;
    }

    // kwzmaint as the user and group nobody (65534), through setpriv.
    ProcessResult runAsNobody(std::string_view arguments) {
        // Changing user needs root. Clearing the supplementary groups matters as well: a group
        // kept from root could still grant access that nobody should not have.
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        std::vector<std::string> program = {KWZ_BINARY};
        for (auto& word : kwz::test::words(arguments)) program.push_back(word);
        for (auto& word : kwz::test::programCommand(program)) argv.push_back(word);
        kwz::test::ProcessOptions options;
        options.workingDir = board();
        // The output files lie beside the board, not in it, so they never show up in a snapshot of
        // the board.
        options.outPath = dir() / "stdout.txt";
        options.errPath = dir() / "stderr.txt";
        ProcessResult result = kwz::test::waitForProcess(kwz::test::spawnProcess(argv, options));
        result.out = readBytes(options.outPath);
        result.err = readBytes(options.errPath);
        return result;
    }
};

// ---- --report ----

// A target that is no regular file is never replaced by a file of ours,
// and the run is refused before it touches the board. The FIFO and the
// devices are made here, never the machine's own: with the guard broken,
// the run would replace them.
TEST_F(OptionsOnLinux, ReportOntoSomethingThatIsNoRegularFileIsRefusedBeforeTheRun) {
    if (auto lacking = kwz::test::withoutFifos(dir())) GTEST_SKIP() << *lacking;
    copySampleBoard();
    struct Target {
        const char* name;
        mode_t kind;
        dev_t device;
    };
    const Target targets[] = {
        {"fifo", S_IFIFO, 0},
        {"full", S_IFCHR, makedev(1, 7)},  // as /dev/full
        {"null", S_IFCHR, makedev(1, 3)},  // as /dev/null
    };
    std::string notMade;
    for (const auto& target : targets) {
        if (mknod((dir() / target.name).c_str(), target.kind | 0600, target.device) == 0) continue;
        ASSERT_TRUE(errno == EPERM && target.kind == S_IFCHR) << target.name << ": " << std::strerror(errno);
        notMade += std::string(" ") + target.name;
    }
    const auto before = snapshot(board());
    for (const auto& target : targets) {
        const fs::path path = dir() / target.name;
        if (!fs::exists(fs::symlink_status(path))) continue;
        const auto result = run(std::string("--report ../") + target.name + " 1");
        EXPECT_EQ(result.exitStatus, 2) << target.name;
        EXPECT_NE(result.err.find("is not a regular file"), std::string::npos) << target.name << ": " << result.err;
        EXPECT_EQ(snapshot(board()), before) << target.name;
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << target.name;
        EXPECT_EQ(after.st_mode & S_IFMT, target.kind) << target.name << ": nothing replaced it";
        EXPECT_EQ(after.st_rdev, target.device) << target.name;
    }
    if (!notMade.empty()) GTEST_SKIP() << "device rows skipped, making a device node needs root:" << notMade;
}

TEST_F(OptionsOnLinux, ReportThroughASymbolicLinkReplacesTheFileItNames) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(dir())) GTEST_SKIP() << *lacking;
    copySampleBoard();
    fs::create_directories(dir() / "logs");
    writeBytes(dir() / "logs" / "kwzmaint.json", "old");
    fs::create_symlink(dir() / "logs" / "kwzmaint.json", dir() / "report.json");
    const auto result = run("--quiet --report ../report.json 1");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(dir() / "report.json")) << "the link stays a link";
    const json doc = json::parse(readBytes(dir() / "logs" / "kwzmaint.json"));
    EXPECT_EQ(doc["status"], "completed");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir() / "logs"), {}), 1) << "no temporary file left";
}

// A relative link names its file from the link's own directory.
TEST_F(OptionsOnLinux, ReportThroughARelativeLinkReplacesTheFileBesideIt) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(dir())) GTEST_SKIP() << *lacking;
    copySampleBoard();
    fs::create_directories(dir() / "logs");
    fs::create_symlink("logs/kwzmaint.json", dir() / "report.json");
    const auto result = run("--quiet --report ../report.json 1");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(json::parse(readBytes(dir() / "logs" / "kwzmaint.json"))["status"], "completed");
    EXPECT_TRUE(fs::is_symlink(dir() / "report.json"));
}

// The board's directories are known by what they are, not by their
// spelling: a link to the data directory is the data directory.
TEST_F(OptionsOnLinux, ReportThroughALinkIntoTheBoardsDirectoriesIsRefused) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(dir())) GTEST_SKIP() << *lacking;
    copySampleBoard();
    fs::create_directory_symlink(board() / "DATA", dir() / "alias");
    fs::create_symlink(board() / "MENUS" / "KWZR3.MNU", dir() / "display.json");
    const auto before = snapshot(board());
    for (const std::string target : {"../alias/KWZVOTE.QTN", "../alias/new.json", "../display.json"}) {
        const auto result = run("--report " + target + " 1");
        EXPECT_EQ(result.exitStatus, 2) << target << ": " << result.err;
        EXPECT_NE(result.err.find("in the board's"), std::string::npos) << target << ": " << result.err;
        EXPECT_EQ(snapshot(board()), before) << target;
    }
}

// Run as root, a link that another user (the door's, say) planted under the
// report's name, or one into a directory of another user's, is not followed:
// else that user could have any file replaced by the report.
TEST_F(OptionsOnLinux, ReportThroughAnotherUsersLinkIsRefused) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(dir())) GTEST_SKIP() << *lacking;
    if (auto lacking = kwz::test::withoutOwners(dir())) GTEST_SKIP() << *lacking;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
    copySampleBoard();
    writeBytes(dir() / "precious", "keep me");
    fs::create_directories(dir() / "nobodys");
    ASSERT_EQ(::chown((dir() / "nobodys").c_str(), 65534, 65534), 0);
    fs::create_symlink(dir() / "precious", dir() / "planted.json");
    ASSERT_EQ(::lchown((dir() / "planted.json").c_str(), 65534, 65534), 0);
    fs::create_symlink(dir() / "nobodys" / "r.json", dir() / "into.json");
    const auto before = snapshot(board());
    for (const std::string target : {"planted.json", "into.json"}) {
        const auto result = run("--report ../" + target + " 1");
        EXPECT_EQ(result.exitStatus, 2) << target << ": " << result.err;
        EXPECT_NE(result.err.find("not of the user kwzmaint runs as: it is not followed"), std::string::npos)
            << target << ": " << result.err;
        EXPECT_EQ(snapshot(board()), before) << target;
    }
    EXPECT_EQ(readBytes(dir() / "precious"), "keep me");
    EXPECT_FALSE(fs::exists(dir() / "nobodys" / "r.json"));
}

// Run as root on a board of another user's (the sysop's slip in a root
// crontab): the run warns, and every file it makes is the board user's, so
// the next night's run as that user still completes.
TEST_F(OptionsOnLinux, ARunAsRootLeavesEveryFileItMakesToTheBoardsUser) {
    if (auto lacking = kwz::test::withoutOwners(dir())) GTEST_SKIP() << *lacking;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as root on another user's board";
    copySampleBoard();
    fs::permissions(dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chown(board().c_str(), 65534, 65534), 0);
    for (const auto& entry : fs::recursive_directory_iterator(board())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }

    const auto asRoot = run("--quiet 1");
    ASSERT_EQ(asRoot.exitStatus, 0) << asRoot.err;
    EXPECT_NE(asRoot.err.find("KWZVOTE.QTN belongs to user 65534, group 65534, not to the user kwzmaint runs as"),
              std::string::npos)
        << asRoot.err;
    for (const auto& entry : fs::recursive_directory_iterator(board())) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << entry.path();
        EXPECT_EQ(st.st_gid, 65534u) << entry.path();
    }
    const auto night = runAsNobody("--quiet 1");
    EXPECT_EQ(night.exitStatus, 0) << night.err;
}

// ---- --show ----

TEST_F(OptionsOnLinux, ShowOnATerminalDrawsTheColourCodesInColour) {
    copySampleBoard();
    writeBytes(board() / "MENUS" / "KWZR3.MNU", kColourDisplay);
    const auto before = snapshot(board());

    // TERM is set explicitly so that the result does not depend on the terminal the tests are
    // started from.
    const auto result = runOnTerminal("--show 3", {"TERM=xterm"});

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The text ←[2J must arrive as visible characters. A real escape byte there would clear the
    // sysop's screen.
    EXPECT_EQ(result.out, sgr("0;34") + "Date of question:" + sgr("0;94") + "031596\n" + sgr("0;96") + "    5 " +
                              sgr("0;32") + " 25.0 %←[2J" + sgr("0") + "\n" + sgr("0;36") + "3" + sgr("0;31") + "4" +
                              sgr("0;35") + "5" + sgr("0;33") + "6" + sgr("0;37") + "7" + sgr("0;90") + "8" +
                              sgr("0;92") + "A" + sgr("0;91") + "C" + sgr("0;95") + "D" + sgr("0;93") + "E" +
                              sgr("0;97") + "F" + sgr("0") + "\n");
    EXPECT_EQ(snapshot(board()), before);
}

TEST_F(OptionsOnLinux, ShowColoursCanBeChanged) {
    copySampleBoard();
    writeBytes(board() / "MENUS" / "KWZR3.MNU",
               colourCode('1') + "Q" + colourCode('9') + "x" + colourCode('2') + "y\r\n");
    const auto result = runOnTerminal("--show 3 --colors 1=bold-cyan,9=yellow", {"TERM=xterm"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Codes 1 and 9 take the colours given, 0;1;36 and 0;33, while code 2 is not named and keeps
    // its own 0;32. The line's CR LF comes out as a reset and a bare LF.
    EXPECT_EQ(result.out, sgr("0;1;36") + "Q" + sgr("0;33") + "x" + sgr("0;32") + "y" + sgr("0") + "\n");
}

TEST_F(OptionsOnLinux, ShowOnATerminalIsPlainTextWithNoColorWithNO_COLOROrWhenTheTerminalIsDumb) {
    copySampleBoard();
    writeBytes(board() / "MENUS" / "KWZR3.MNU", kColourDisplay);
    // An entry without an equals sign removes the variable. NO_COLOR is therefore absent in the
    // first and last cases, leaving --no-color and TERM=dumb to turn the colours off by
    // themselves.
    const struct {
        const char* arguments;
        std::vector<std::string> environment;
    } cases[] = {
        {"--show 3 --no-color", {"TERM=xterm", "NO_COLOR"}},  // the option alone
        {"--show 3", {"TERM=xterm", "NO_COLOR=1"}},
        {"--show 3", {"TERM=dumb", "NO_COLOR"}},
    };
    for (const auto& c : cases) {
        const auto result = runOnTerminal(c.arguments, c.environment);
        EXPECT_EQ(result.exitStatus, 0) << c.arguments << ": " << result.err;
        EXPECT_EQ(result.out, kColourDisplayPlain) << c.arguments << " " << c.environment.front();
    }
}

// ---- --check ----

// The night a sysop's board lost its run: the display directory is not the
// running user's to change. --check says so as that user, changing nothing,
// and the run as that user indeed does not complete.
TEST_F(OptionsOnLinux, CheckSeesWhatTheRunningUserMayNotDoAndTheRunMeetsIt) {
    if (auto lacking = kwz::test::withoutOwners(dir())) GTEST_SKIP() << *lacking;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    copySampleBoard();
    fs::permissions(dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chown((board() / "DATA").c_str(), 65534, 65534), 0);  // the data directory is nobody's
    const auto before = snapshot(board());

    const auto check = runAsNobody("--check 1");

    EXPECT_EQ(check.exitStatus, 1) << check.out << check.err;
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

    // The run meets it before it changes anything: no journal, no lock kept,
    // the fatal line naming the directory and what to do.
    const auto night = runAsNobody("--quiet 1");
    EXPECT_EQ(night.exitStatus, 1) << night.err;
    EXPECT_NE(night.err.find("Unexpected Error Number  75  Has Occured!"), std::string::npos) << night.err;
    EXPECT_NE(night.err.find((board() / "MENUS").string() +
                             "): the user kwzmaint runs as cannot create, rename or delete files in the display "
                             "directory, which tonight's run must do: it stops before it changes anything; run "
                             "kwzmaint as the board's user"),
              std::string::npos)
        << night.err;
    EXPECT_EQ(snapshot(board()), before);
}

// ---- the command line ----

TEST_F(OptionsOnLinux, ATerminalWithoutCursorAddressingGetsThePlainLog) {
    for (const char* environment : {"TERM=dumb", "TERM"}) {  // TERM alone: none at all
        // The board is copied again before each run, so every terminal setting meets a full
        // night's work and not what the previous run left.
        copySampleBoard();
        const auto result = runOnTerminal("1", {environment});
        EXPECT_EQ(result.exitStatus, 0) << environment << ": " << result.err;
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << environment << ": " << result.out;
        EXPECT_NE(result.out.find("Tallying the questions\n"), std::string::npos) << environment << ": " << result.out;
    }
    copySampleBoard();
    // Only TERM differs from the runs above. Escape bytes appearing here show that the pseudo
    // terminal passes them on, so their absence above comes from the program's choice.
    const auto drawn = runOnTerminal("1", {"TERM=xterm"});
    EXPECT_NE(drawn.out.find("\x1b["), std::string::npos) << "a terminal that addresses is drawn on";
}

}  // namespace
