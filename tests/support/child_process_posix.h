/*
 * Starts a program with fork and exec and collects how it ended. spawnProcess returns the child's
 * id, which goes to waitForProcess once, to be reaped there. Output goes to the files named in the
 * options, so the result's out and err stay empty here. A failed fork throws in the parent, while
 * a failed setup or exec in the child shows only as exit status 126 or 127.
 */
#pragma once

// The POSIX form of the child processes (see child_process.h).

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace kwz::test {

using ProcessId = pid_t;

inline std::vector<std::string> ownEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
    return variables;
}

inline bool sameVariableName(const std::string& a, const std::string& b) { return a == b; }

// A new directory under parent with an 8.3 name.
inline std::filesystem::path makeScratchDirectory(const std::filesystem::path& parent) {
    std::string pattern = (parent / "kwXXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern then holds the real name: kw plus six
    // characters, the eight that 8.3 allows.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

inline ProcessId spawnProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // Both pointer lists borrow the callers' strings and are built before fork, so the child
    // allocates nothing before exec.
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
        // Opened before chdir, so relative output paths are resolved against the parent's working
        // directory.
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
        // Reached only if exec failed; _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    return pid;
}

// Waits for the process; one still running after `allowed` is killed and
// reported as hung, so that a hanging program fails its test instead of
// hanging the suite.
inline ProcessResult waitForProcess(ProcessId pid, std::optional<std::chrono::seconds> allowed = std::nullopt) {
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
                // With no limit left, the next waitpid blocks until the child is reaped; one ended
                // by the kill reports SIGKILL and keeps exitStatus at -1.
                allowed.reset();
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (WIFEXITED(raw)) result.exitStatus = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) result.signal = WTERMSIG(raw);
    return result;
}

}  // namespace kwz::test
