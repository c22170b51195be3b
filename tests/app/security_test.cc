// What the board's files hold is data and nothing else: no value read from
// them or from syspaths.cfg reaches a shell or a command, names formed from
// data stay inside dataDir and menuDir, and no data byte reaches a terminal
// or a log raw. Also replays the fuzz inputs that are kept as regressions.

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fstream>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/nightly_harness.h"
#include "night/nightly_run.h"
#include "questions/board_file_names.h"
#include "support/board_maker.h"
#include "support/process.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::ScratchDir;
namespace stdfs = std::filesystem;

// ---------------------------------------------------------------- commands

// A directory of stand-ins for every shell and command a run could reach
// through PATH or COMSPEC: each one records that it was started.
stdfs::path commandRecorders(const stdfs::path& dir, const stdfs::path& record) {
    const auto bin = dir / "bin";
    stdfs::create_directories(bin);
    for (const char* name : {"sh", "bash", "dash", "cmd", "cmd.exe", "command.com", "COMMAND.COM", "del", "DEL", "rm",
                             "touch", "id", "env"}) {
        const auto path = bin / name;
        test::writeBytes(path, "#!/bin/sh\necho \"$0 $*\" >> '" + record.string() + "'\n");
        stdfs::permissions(path, stdfs::perms::owner_all);
    }
    return bin;
}

struct TracedRun {
    int exitStatus = -1;
    int processes = 0;  // fork, vfork and clone events of every task outside the program's own threads
    int threads = 0;    // clone events that made a thread of the program (the tally's workers)
    int execs = 0;      // exec events, its own included
};

// Whether the task that `task` just cloned is a thread of the process `pid`
// (same thread group), not a process of its own.
bool startedThreadOf(pid_t task, pid_t pid) {
    unsigned long child = 0;
    if (ptrace(PTRACE_GETEVENTMSG, task, nullptr, &child) != 0) return false;
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Tgid:", 0) == 0) return std::stoi(line.substr(5)) == pid;
    }
    return false;
}

// Runs the program under ptrace and counts every task it starts and every
// exec; none when the machine does not let a test trace its child.
std::optional<TracedRun> runTraced(const std::vector<std::string>& argv, const stdfs::path& cwd,
                                   const std::vector<std::string>& environment) {
    if (test::underEmulator()) return std::nullopt;  // it would count the emulator's own threads
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
        raise(SIGSTOP);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) return std::nullopt;  // 125: no tracing here
    const long options =
        PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    TracedRun run;
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    for (;;) {
        const pid_t task = waitpid(-1, &status, __WALL);
        if (task < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (task == pid) {
                run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            continue;
        }
        const int event = status >> 16;
        int deliver = 0;
        if (event == PTRACE_EVENT_CLONE && startedThreadOf(task, pid)) {
            ++run.threads;
        } else if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK || event == PTRACE_EVENT_CLONE) {
            ++run.processes;
        } else if (event == PTRACE_EVENT_EXEC) {
            ++run.execs;
        } else if (event == 0 && WSTOPSIG(status) != SIGSTOP && WSTOPSIG(status) != SIGTRAP) {
            deliver = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, task, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    return run;
}

TEST(Security, NoValueFromThePathsFileEverReachesAShellOrACommand) {
    ScratchDir dir;
    const auto record = dir.path() / "commands-run";
    const auto bin = commandRecorders(dir.path(), record);
    const std::string marker = (dir.path() / "p").string();  // what an executed command would create
    const std::vector<std::string> environment = {"PATH=" + bin.string(), "COMSPEC=" + (bin / "cmd").string(),
                                                  "SHELL=" + (bin / "sh").string(), "HOME=" + dir.path().string(),
                                                  // LeakSanitizer traces the process itself: not under our tracer
                                                  "ASAN_OPTIONS=detect_leaks=0"};
    // Field 3 (the data directory) as a hostile syspaths.cfg could give it;
    // "directory" is the host directory that holds the board for it, if any.
    const struct {
        std::string field;
        std::string directory;
    } cases[] = {
        {"DATA;touch " + marker + "1;", ""},
        {"`touch " + marker + "2`", ""},
        {"$(touch " + marker + "3)", ""},
        {"DATA & del *.* > NUL", ""},
        {"DATA|touch " + marker + "4", ""},
        {"$(id)", "$(id)"},
        {"D`id`", "D`id`"},
        {"DATA\nid", ""},
    };
    int traced = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("data directory \"" + c.field + "\"");
        const auto board = dir.path() / "board";
        stdfs::remove_all(board);
        test::makeBoard(board,
                        {.questions = 6, .deletedEvery = 3, .slots = 20, .users = 5, .oldDisplays = true, .seed = 5});
        if (!c.directory.empty()) stdfs::rename(board / "DATA", board / c.directory);
        test::writeBytes(board / "syspaths.cfg", test::pathsFile(c.field, "MENUS"));
        test::writeBytes(board / "DATA" / "FILELOCK.KWZ", "`touch " + marker + "5`\r\n");  // read as node 0

        const auto run = runTraced({KWZ_BINARY, "0"}, board, environment);
        if (run) {
            ++traced;
            EXPECT_EQ(run->processes, 0) << "the program started another process";
            EXPECT_EQ(run->execs, 1) << "the program ran another program";
        } else {
            const test::ProcessResult plain = test::waitForProcess(
                test::startProcess({KWZ_BINARY, "0"}, {board, environment, "/dev/null", "/dev/null"}));
            (void)plain;
        }
        EXPECT_FALSE(stdfs::exists(record)) << test::readBytes(record);
        for (int i = 1; i <= 5; ++i) EXPECT_FALSE(stdfs::exists(marker + std::to_string(i)));
        if (!c.directory.empty()) {
            // A data directory like that is a name like any other: the run works in it.
            EXPECT_EQ(run ? run->exitStatus : 0, 0);
            EXPECT_FALSE(stdfs::exists(board / c.directory / "KWZR6.RND")) << "the old vote counts were not deleted";
            EXPECT_TRUE(stdfs::exists(board / c.directory / "KWZR1.RND"));
        }
    }
    if (traced == 0) GTEST_SKIP() << "ptrace is not allowed here: only the command stand-ins were watched";
}

// ------------------------------------------------------------------- names

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(Security, NamesFormedFromQuestionNumbersAreDigitsInTheirDirectory) {
    test::TestBoard board;
    board.ctx.dataDir = "DATA\\";
    board.ctx.menuDir = "MENUS\\";
    for (std::int32_t n : {1, 7, 10, 99, 999, 1000, 1234, 9999, 10000, 65536, INT32_MAX}) {
        SCOPED_TRACE(n);
        const std::string number = questionNumberText(n);
        EXPECT_TRUE(allDigits(number)) << "\"" << number << "\"";
        EXPECT_EQ(number, std::to_string(n));
        EXPECT_EQ(answersFileName(board.ctx, number), "DATA\\KWZVANSR." + number);
        EXPECT_EQ(voteCountFileName(board.ctx, number), "DATA\\KWZR" + number + ".RND");
        EXPECT_EQ(answerMenuName(board.ctx, number), "MENUS\\KWZV" + number + ".MNU");
        EXPECT_EQ(resultsScreenName(board.ctx, number), "MENUS\\KWZR" + number + ".MNU");
        // Where a name is a DOS name at all, it is a file of its own directory.
        for (const std::string& name : {answersFileName(board.ctx, number), answerMenuName(board.ctx, number)}) {
            try {
                const ResolvedName resolved = board.files.resolve(name);
                const std::string dir = name.substr(0, name.find('\\'));
                EXPECT_EQ(resolved.hostDir, "/board/" + dir) << name;
            } catch (const RunError& error) {
                EXPECT_EQ(error.code(), 64) << name;  // too long for 8.3: refused, never cut into another name
            }
        }
    }
}

// prefix, digits, suffix.
bool isNumbered(const std::string& name, const std::string& prefix, const std::string& suffix) {
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           allDigits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

// The host paths of the board's own files and of the files the run writes.
bool isDoorFile(const std::string& path) {
    if (path == "/board/syspaths.cfg") return true;
    for (const char* name : {"KWZVOTE.QTN", "KWZVUSER.DAT", "USERFILE.DAT"}) {
        if (path == std::string("/board/DATA/") + name) return true;
    }
    return isNumbered(path, "/board/DATA/KWZVANSR.", "") || isNumbered(path, "/board/DATA/KWZR", ".RND") ||
           isNumbered(path, "/board/MENUS/KWZV", ".MNU") || isNumbered(path, "/board/MENUS/KWZR", ".MNU");
}

// Question texts, answer texts, user names and the lock's contents shaped
// like paths change nothing about which files the run touches.
TEST(Security, PathLikeDataTouchesNoFileOutsideTheBoardsDirectories) {
    test::TestBoard board;
    board.put("syspaths.cfg", test::pathsFile("DATA", "MENUS"));
    board.putUsers({"..\\..\\USERFILE.DAT", "/etc/passwd", "C:\\AUTOEXEC.BAT"});
    board.putQuestions({test::TestBoard::question("..\\..\\KWZVOTE.QTN", "010124", 2, 1),
                        test::TestBoard::question("C:\\COMMAND.COM /C DEL *.*", "      ", 1, 2),
                        test::TestBoard::question("../MENUS/KWZR1.MNU", "010124", 2, 3)});
    for (int n = 1; n <= 3; ++n) {
        board.putAnswers(n, {1, 2, 0});
        board.putMenu(n, {"..\\..\\..\\WINDOWS", "/dev/null"});
    }
    board.put("DATA/FILELOCK.KWZ", "..\\..\\x\r\n");
    test::FakeClock clock;
    NightlyRunOptions options;
    options.commandTail = "0";  // the lock above reads as node 0: this node's
    const RunOutcome outcome = runNightly(board.ctx, clock, options);
    ASSERT_EQ(outcome.status, RunStatus::Completed) << outcome.message;

    for (const auto& [path, bytes] : board.fs.files()) EXPECT_TRUE(isDoorFile(path)) << path;
    EXPECT_EQ(board.get("DATA/KWZVANSR.2"), test::TestBoard::voteBytes({1, 2, 0}));  // old 3, now 2
}

// ---------------------------------------------------------------- terminal

// Every control byte there is, the escapes a terminal obeys among them.
const std::string kHostileText = "\x1b]0;owned\x07\x1b[31mRED\x1b[2J\033c\23331m\x08\x7f\x0e\x0f\x01\x02\r\n\x1b[5;5Hq";

void makeHostileBoard(const stdfs::path& board) {
    test::makeBoard(board,
                    {.questions = 4, .deletedEvery = 0, .slots = 10, .users = 4, .oldDisplays = true, .seed = 27});
    std::string questions;
    for (int n = 1; n <= 4; ++n) {
        questions += test::questionRecord(kHostileText + std::to_string(n), "\x1b[2J\x07\x1b", 2, 1);
        test::writeBytes(board / "MENUS" / ("KWZV" + std::to_string(n) + ".MNU"),
                         kHostileText + "\r\n\x1b]2;answer\x07\r\n");
    }
    test::writeBytes(board / "DATA" / "KWZVOTE.QTN", questions);
    std::string user = kHostileText.substr(0, 40);
    user.resize(1048, '\0');
    test::writeBytes(board / "DATA" / "USERFILE.DAT", user + user);
}

TEST(Security, NoDataByteReachesTheTerminalOrTheLogRaw) {
    ScratchDir dir;
    makeHostileBoard(dir.path() / "board");
    // The run as the program puts it together, once on a terminal and once logged.
    const auto night = [&](bool onTerminal) {
        test::TestBoard board;
        board.put("syspaths.cfg", test::pathsFile("DATA", "MENUS"));
        for (const auto& [name, bytes] : test::snapshot(dir.path() / "board")) {
            if (bytes != "<dir>") board.put(name, bytes);
        }
        return fuzz::runNight(board.fs, "1", false, onTerminal);
    };
    const fuzz::Night shown = night(true);
    const fuzz::Night logged = night(false);
    ASSERT_EQ(shown.outcome.status, RunStatus::Completed) << shown.outcome.message;
    ASSERT_EQ(logged.outcome.status, RunStatus::Completed) << logged.outcome.message;

    EXPECT_EQ(fuzz::terminalFault(shown.screen, true), "");
    EXPECT_EQ(fuzz::terminalFault(shown.log, false), "");
    EXPECT_EQ(fuzz::terminalFault(logged.log, false), "");
    EXPECT_NE(shown.screen.find("\xe2\x86\x90[2J"), std::string::npos)
        << "the ESC of the question's date is drawn as its glyph";
    EXPECT_NE(logged.log.find("\\x1b]0;owned"), std::string::npos) << "the log shows the ESC as \\x1b";
}

// The results display shown in colour: the program's own colour selections
// (ESC [ digits and semicolons m) taken out.
std::string withoutColours(const std::string& out) {
    std::string kept;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 2, "\x1b[") == 0) {
            const std::size_t end = out.find_first_not_of("0123456789;", i + 2);
            if (end != std::string::npos && out[end] == 'm') {
                i = end;
                continue;
            }
        }
        kept += out[i];
    }
    return kept;
}

// The real program wherever its output goes: a terminal (a pty), a log, a
// dry run, the fatal path, the results display shown, the board check.
TEST(Security, TheProgramWritesNoDataByteRawWhereverItsOutputGoes) {
    ScratchDir dir;
    const auto board = dir.path() / "board";
    // `shown`: how the hostile bytes appear instead, so we know they were written at all.
    const struct {
        const char* how;
        std::vector<std::string> arguments;
        bool onTerminal;
        const char* shown;
    } cases[] = {
        {"on a terminal", {"1"}, true, "\xe2\x86\x90[2J"},
        {"to a log", {"1"}, false, "\\x1b]0;owned\\x07"},
        {"dry run", {"--dry-run", "1"}, false, "\\x1b]0;owned\\x07"},
        {"fatal, to a log", {"1"}, false, "DA\\x1b[2J\\x07TA"},
        {"fatal, on a terminal", {"1"}, true, "DA\xe2\x86\x90[2J"},
        {"a results display, on a terminal", {"--show", "1"}, true, "\xe2\x86\x90]0;owned"},
        {"a results display, to a file", {"--show", "1"}, false, "\xe2\x86\x90]0;owned"},
        {"the board check, on a terminal", {"--check", "1"}, true, "4 questions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        stdfs::remove_all(board);
        makeHostileBoard(board);
        if (std::string(c.how).find("fatal") != std::string::npos) {
            // A data directory holding controls: the detail of the fatal error names it.
            test::writeBytes(board / "syspaths.cfg", test::pathsFile("DA\x1b[2J\x07TA", "MENUS"));
        } else if (c.arguments[0] == "--show") {
            ASSERT_EQ(test::runKwzmaint(board, {"1"}, dir.path()).exitStatus, 0);  // a night writes the displays
        }
        std::string output;
        int status = -1;
        if (c.onTerminal) {
            int master = -1;
            winsize size{};
            size.ws_row = 30;
            size.ws_col = 100;
            const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
            ASSERT_GE(pid, 0) << "no pty";
            if (pid == 0) {
                if (chdir(board.c_str()) != 0) _exit(126);
                std::vector<std::string> words = test::programCommand({KWZ_BINARY});
                words.insert(words.end(), c.arguments.begin(), c.arguments.end());
                std::vector<char*> args;
                for (const auto& a : words) args.push_back(const_cast<char*>(a.c_str()));
                args.push_back(nullptr);
                execv(args[0], args.data());
                _exit(127);
            }
            char buffer[4096];
            for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) {
                output.append(buffer, static_cast<std::size_t>(got));
            }
            close(master);
            status = test::waitForProcess(pid).exitStatus;
        } else {
            const test::ProcessResult result = test::runKwzmaint(board, c.arguments, dir.path());
            output = result.out + result.err;
            status = result.exitStatus;
        }
        EXPECT_EQ(status, std::string(c.how).find("fatal") != std::string::npos ? 1 : 0) << output;
        EXPECT_EQ(fuzz::terminalFault(withoutColours(output), c.onTerminal), "") << output;
        EXPECT_NE(output.find(c.shown), std::string::npos) << output;
    }
}

// ------------------------------------------------------- fuzz regressions

std::vector<stdfs::path> inputsIn(const stdfs::path& dir) {
    std::vector<stdfs::path> inputs;
    if (!stdfs::exists(dir)) return inputs;
    for (const auto& entry : stdfs::directory_iterator(dir)) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// Every input the nightly-run fuzzer ever failed on, and every seed (boards
// stopped by crashes, power losses, host errors and a full disk), passes
// the fuzzer's own checks.
TEST(Security, KeptFuzzInputsOfTheWholeRunPassEveryCheck) {
    const stdfs::path fuzz = stdfs::path(KWZ_EXAMPLES_DIR).parent_path() / "fuzz";
    std::vector<stdfs::path> inputs = inputsIn(fuzz / "regressions" / "nightly_run");
    const auto seeds = inputsIn(fuzz / "corpus" / "nightly_run");
    inputs.insert(inputs.end(), seeds.begin(), seeds.end());
    ASSERT_FALSE(inputs.empty());
    for (const auto& input : inputs) {
        const std::string bytes = test::readBytes(input);
        EXPECT_EQ(fuzz::checkNight(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
            << input.filename();
    }
}

TEST(Security, TheWholeRunFuzzerCanFailEveryFileSystemOperation) {
    std::set<FsOp> picked;
    for (int byte = 0; byte < 256; ++byte) picked.insert(fuzz::faultOperation(static_cast<std::uint8_t>(byte)));
    EXPECT_EQ(picked.size(), static_cast<std::size_t>(kFaultableFsOpCount));
    EXPECT_TRUE(picked.contains(FsOp::DirectoryStamp));
    EXPECT_TRUE(picked.contains(FsOp::CopyOwnership));
}

}  // namespace
}  // namespace kwz
