#pragma once

// Helpers of the end-to-end tests that run real programs on real boards:
// scratch directories, whole-tree snapshots, and child processes started
// without a shell.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kwz::test {

namespace stdfs = std::filesystem;

inline std::string readBytes(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeBytes(const stdfs::path& path, const std::string& bytes) {
    stdfs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every file under root (relative path -> bytes), every directory ("<dir>")
// and anything else ("<special>").
using Tree = std::map<std::string, std::string>;

inline Tree snapshot(const stdfs::path& root) {
    Tree entries;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        const std::string name = stdfs::relative(entry.path(), root).string();
        // Only ordinary files are read: a FIFO would block the snapshot.
        entries[name] = entry.is_directory() ? "<dir>" : entry.is_regular_file() ? readBytes(entry.path()) : "<special>";
    }
    return entries;
}

// The entries in which two trees differ, by name only (their bytes may be
// megabytes); empty when they are equal.
inline std::string treeDifference(const Tree& got, const Tree& want) {
    std::string out;
    for (const auto& [name, bytes] : got) {
        const auto other = want.find(name);
        if (other == want.end()) out += " +" + name;
        else if (other->second != bytes) out += " ~" + name;
    }
    for (const auto& [name, bytes] : want) {
        if (!got.count(name)) out += " -" + name;
    }
    return out;
}

// A scratch directory with an 8.3 name (every part of a board's path a DOS
// name), removed with everything in it at the end of the test.
class ScratchDir {
public:
    explicit ScratchDir(const stdfs::path& parent = stdfs::temp_directory_path()) {
        std::string pattern = (parent / "kwXXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        stdfs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const stdfs::path& path() const { return path_; }

private:
    stdfs::path path_;
};

// A kill loses nothing the kernel has taken, synced or not, so a board for
// the tests that start many runs may live in memory (/dev/shm), where syncs
// cost nothing and a run is short.
inline stdfs::path memoryScratchParent() {
    std::error_code error;
    return stdfs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0 ? stdfs::path("/dev/shm")
                                                                                    : stdfs::temp_directory_path();
}

inline void copySampleBoard(const stdfs::path& to) {
    stdfs::create_directories(to);
    stdfs::copy(stdfs::path(KWZ_EXAMPLES_DIR) / "board", to, stdfs::copy_options::recursive);
}

inline void sleepFor(std::chrono::microseconds wait) {
    timespec ts{static_cast<time_t>(wait.count() / 1000000), static_cast<long>(wait.count() % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

struct ProcessResult {
    int exitStatus = -1;  // -1 when killed by a signal
    int signal = 0;
    bool hung = false;    // killed after the time allowed
    std::string out;
    std::string err;
};

struct ProcessOptions {
    stdfs::path workingDir;
    std::optional<std::vector<std::string>> environment;  // none: inherit ours
    stdfs::path outPath = "/dev/null";
    stdfs::path errPath = "/dev/null";
};

// The words that start a program built with the tests: the program alone,
// or after the target's emulator in a cross build (words without spaces).
inline std::vector<std::string> programCommand(const std::vector<std::string>& argv) {
    std::vector<std::string> words;
    std::istringstream launcher(KWZ_PROGRAM_LAUNCHER);
    for (std::string word; launcher >> word;) words.push_back(word);
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

// Whether the programs run under an emulator, which has tasks of its own.
inline bool underEmulator() { return !std::string_view(KWZ_PROGRAM_LAUNCHER).empty(); }

// The same for a shell command line, every word quoted.
inline std::string programForShell(const std::string& program) {
    std::string command;
    for (const auto& word : programCommand({program})) command += (command.empty() ? "'" : " '") + word + "'";
    return command;
}

// Starts a program built with the tests directly (execve, never through a
// shell), stdin from /dev/null.
inline pid_t startProcess(const std::vector<std::string>& programArgv, const ProcessOptions& options) {
    const std::vector<std::string> argv = programCommand(programArgv);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    if (options.environment) {
        for (const auto& e : *options.environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(options.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(options.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
        if (options.environment) {
            execve(args[0], args.data(), env.data());
        } else {
            execv(args[0], args.data());
        }
        _exit(127);
    }
    return pid;
}

// Waits for the process; one still running after `allowed` is killed and
// reported as hung, so that a hanging program fails its test instead of
// hanging the suite.
inline ProcessResult waitForProcess(pid_t pid, std::optional<std::chrono::seconds> allowed = std::nullopt) {
    int raw = 0;
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + allowed.value_or(std::chrono::seconds(0));
    for (;;) {
        const pid_t got = waitpid(pid, &raw, allowed ? WNOHANG : 0);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (got == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                result.hung = true;
                allowed.reset();
                continue;
            }
            sleepFor(std::chrono::microseconds(10000));
        }
    }
    if (WIFEXITED(raw)) result.exitStatus = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) result.signal = WTERMSIG(raw);
    return result;
}

// Runs a program to its end (or kills it after `allowed`); its output is
// kept in files in outDir.
inline ProcessResult runProcess(const std::vector<std::string>& argv, ProcessOptions options,
                                const stdfs::path& outDir,
                                std::optional<std::chrono::seconds> allowed = std::nullopt) {
    options.outPath = outDir / "stdout.txt";
    options.errPath = outDir / "stderr.txt";
    ProcessResult result = waitForProcess(startProcess(argv, options), allowed);
    result.out = readBytes(options.outPath);
    result.err = readBytes(options.errPath);
    return result;
}

// kwzmaint for one node on the board in dir, output kept beside it.
inline ProcessResult runKwzmaint(const stdfs::path& board, const std::vector<std::string>& arguments,
                                 const stdfs::path& outDir,
                                 std::optional<std::chrono::seconds> allowed = std::nullopt) {
    std::vector<std::string> argv = {KWZ_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workingDir = board;
    return runProcess(argv, options, outDir, allowed);
}

}  // namespace kwz::test
