#pragma once

// Helpers of the end-to-end tests that run real programs on real boards:
// scratch directories, whole-tree snapshots, and child processes started
// without a shell.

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
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "support/child_process.h"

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

// Removes a file that a running program may hold open for a moment: a share
// refuses the removal (EBUSY) until the program has closed it.
inline void removeOnceFree(const stdfs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::error_code error;
        stdfs::remove(path, error);
        if (error != std::errc::device_or_resource_busy || std::chrono::steady_clock::now() > deadline) {
            if (error) throw stdfs::filesystem_error("cannot remove", path, error);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Sets a file's modification time, and its access time to the same: FUSE
// mounts (exfat-fuse, bindfs, smbnetfs) ignore a modification time set alone.
inline void setModificationTime(const stdfs::path& path, std::chrono::system_clock::time_point when) {
#ifdef _WIN32
    stdfs::last_write_time(path, stdfs::file_time_type::clock::from_sys(when));
#else
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const timespec time{static_cast<time_t>(nanos / 1'000'000'000), static_cast<long>(nanos % 1'000'000'000)};
    const timespec times[2] = {time, time};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw stdfs::filesystem_error("cannot set the times", path, std::error_code(errno, std::generic_category()));
#endif
}

// Every file under root (relative path -> bytes), every directory ("<dir>")
// and anything else ("<special>").
using Tree = std::map<std::string, std::string>;

inline Tree snapshot(const stdfs::path& root) {
    Tree entries;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        const std::string name = stdfs::relative(entry.path(), root).string();
        // Only ordinary files are read: a FIFO would block the snapshot.
        entries[name] = entry.is_directory()      ? "<dir>"
                        : entry.is_regular_file() ? readBytes(entry.path())
                                                  : "<special>";
    }
    return entries;
}

// The entries in which two trees differ, by name only (their bytes may be
// megabytes); empty when they are equal.
inline std::string treeDifference(const Tree& got, const Tree& want) {
    std::string out;
    for (const auto& [name, bytes] : got) {
        const auto other = want.find(name);
        if (other == want.end())
            out += " +" + name;
        else if (other->second != bytes)
            out += " ~" + name;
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
        path_ = makeScratchDirectory(parent);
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

inline void sleepFor(std::chrono::microseconds wait) { std::this_thread::sleep_for(wait); }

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

// Starts a program built with the tests directly (never through a shell),
// stdin from the null device.
inline ProcessId startProcess(const std::vector<std::string>& programArgv, const ProcessOptions& options) {
    return spawnProcess(programCommand(programArgv), options);
}

// Longer than any test's program takes, even under an emulator; one still
// running then waits for something that never comes (a lock that never
// times out, a thread never started).
constexpr std::chrono::seconds kProgramRunLimit{60};

// Runs a program to its end, or kills it after `allowed` (kProgramRunLimit
// when not given) and says so at the end of its error output; its output is
// kept in files in outDir.
inline ProcessResult runProcess(const std::vector<std::string>& argv, ProcessOptions options, const stdfs::path& outDir,
                                std::optional<std::chrono::seconds> allowed = std::nullopt) {
    options.outPath = outDir / "stdout.txt";
    options.errPath = outDir / "stderr.txt";
    const std::chrono::seconds limit = allowed.value_or(kProgramRunLimit);
    ProcessResult result = waitForProcess(startProcess(argv, options), limit);
    result.out = readBytes(options.outPath);
    result.err = readBytes(options.errPath);
    if (result.hung) result.err += "\n[still running after " + std::to_string(limit.count()) + " s: killed]\n";
    return result;
}

// kwzmaint for one node on the board in dir, output kept beside it; the
// environment ours, or the one given.
inline ProcessResult runKwzmaint(const stdfs::path& board, const std::vector<std::string>& arguments,
                                 const stdfs::path& outDir, std::optional<std::chrono::seconds> allowed = std::nullopt,
                                 std::optional<std::vector<std::string>> environment = std::nullopt) {
    std::vector<std::string> argv = {KWZ_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.workingDir = board;
    options.environment = std::move(environment);
    return runProcess(argv, options, outDir, allowed);
}

// A command line as a test writes it, split at spaces (no quoting: a word
// that may hold a space, such as a path, goes in a list of its own).
inline std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// This process's environment with `changes` on top: "NAME=value" sets
// NAME, a bare "NAME" removes it.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    const auto nameOf = [](const std::string& variable) {
        // Windows keeps a variable per drive whose name starts with "=".
        return variable.substr(0, variable.find('=', 1));
    };
    std::vector<std::string> variables = ownEnvironment();
    for (const auto& change : changes) {
        const std::string name = nameOf(change);
        std::erase_if(variables, [&](const std::string& v) { return sameVariableName(nameOf(v), name); });
        if (change.size() > name.size()) variables.push_back(change);
    }
    return variables;
}

// kwzmaint as cron or a sysop starts it: in a board directory of a scratch
// directory, standard input the null device, its output kept in files
// beside the board (never a terminal).
class BoardDirectory {
public:
    BoardDirectory() { stdfs::create_directories(board()); }

    const stdfs::path& dir() const { return scratch_.path(); }
    stdfs::path board() const { return dir() / "board"; }
    void copySampleBoard() const {
        stdfs::remove_all(board());
        kwz::test::copySampleBoard(board());
    }

    // `arguments` split at spaces; `environment` changes ours (as environmentWith).
    ProcessResult run(std::string_view arguments, const std::vector<std::string>& environment = {}) const {
        return runWords(words(arguments), environment);
    }
    ProcessResult runWords(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {}) const {
        return runKwzmaint(board(), arguments, dir(), std::nullopt, environmentWith(environment));
    }

private:
    ScratchDir scratch_;
};

}  // namespace kwz::test
