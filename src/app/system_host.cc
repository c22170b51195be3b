/*
 * Builds the Host from the process's real parts: disk, clocks, standard streams, environment and
 * stop signals. Its texts and flags are read once, at construction, so a change of directory has
 * to go through enterDirectory, which renews the stored one.
 */
#include "app/system_host.h"

#include "terminal/stop_signals.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace kwz {

namespace {

RendererOptions rendererOptions(const StandardOutput& output) {
    RendererOptions options;
    // Without a positive row count the renderer keeps its default.
    if (output.rows > 0) options.terminalRows = output.rows;
    return options;
}

std::string hostWorkingDirectory() {
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    return error ? std::string(".") : path.string();
}

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives none; one set to nothing gives an empty string.
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

SystemHost::SystemHost()
    : host_{fs_,
            clock_,
            [] { return std::chrono::system_clock::now(); },
            std::cout,
            std::cerr,
            output_.output().isTerminal,
            rendererOptions(output_.output()),
            hostWorkingDirectory(),
            processIdText(),
            environmentVariable("NO_COLOR"),
            environmentVariable("TERM"),
            output_.output().errorIsTerminal,
            [] {
                // The signal handlers are installed when this is called, not when the host is
                // built.
                StopSignals::install();
                return StopCheck([] { return StopSignals::pending(); });
            }} {
    // A null lock means that none is held any more, so a hard stop must leave the lock file alone.
    host_.ownLockHeld = [](const OwnLockFiles* lock) {
        if (lock) {
            StopSignals::removeLockOnHardStop(lock->lockPath, lock->lockText, lock->journalPaths);
        } else {
            StopSignals::keepLockOnHardStop();
        }
    };
}

std::optional<std::string> SystemHost::enterDirectory(const std::string& dir) {
    std::error_code error;
    std::filesystem::current_path(dir, error);
    if (error) return error.message();
    host_.workingDirectory = hostWorkingDirectory();
    return std::nullopt;
}

}  // namespace kwz
