#pragma once

// The whole nightly run over a board held in memory and decoded from the
// input (board_input.h), run as the program runs it, stopped and run again
// as the input asks, with the checks of night_checks.h after every run.
// Shared by the libFuzzer target and by the gtest that replays the inputs
// kept in fuzz/regressions/.

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include "app/command_line.h"
#include "app/host.h"
#include "app/wiring.h"
#include "board_input.h"
#include "night/nightly_run.h"
#include "night_checks.h"
#include "testing/fake_clock.h"
#include "testing/memory_file_system.h"

namespace kwz::fuzz {

inline void putBoard(MemoryFileSystem& fs, const BoardInput& in) {
    fs.makeDirectory(hostPath("DATA"));
    fs.makeDirectory(hostPath("MENUS"));
    for (const auto& [path, bytes] : in.files) fs.writeFile(hostPath(path), bytes);
}

// One run on the file system as it stands, put together as the program puts
// it together: a fresh assembly, as a new process has. On a terminal the
// screen is what the renderer sent and the log the error stream; otherwise
// the log is both streams (the plain log, or the dry-run report).
inline Night runNight(FileSystem& fs, const std::string& tail, bool dryRun, bool onTerminal = true) {
    Night night;
    test::FakeClock clock;
    std::ostringstream out, err;
    Host host{.fs = fs,
              .clock = clock,
              .wallClock = [] { return std::chrono::system_clock::time_point{}; },
              .out = out,
              .err = err,
              .outIsTerminal = onTerminal,
              .workingDirectory = std::string(kBoard),
              .term = std::string("xterm")};
    CommandLine line;
    line.nodeArguments = {tail};
    line.dryRun = dryRun;
    line.lockTimeout = std::chrono::seconds(30);
    Wiring wiring(line, host);
    try {
        night.outcome = wiring.run(line);
    } catch (const SimulatedCrash&) {
        night.crashed = true;
    } catch (const std::exception& error) {
        night.escaped = std::string("exception: ") + error.what();
    } catch (...) {
        night.escaped = "an exception of unknown type";
    }
    (wiring.drawsTheScreen() ? night.screen : night.log) = out.str();
    night.log += err.str();
    night.dataDir = wiring.context().dataDir;
    night.menuDir = wiring.context().menuDir;
    return night;
}

// Runs the input's night and everything it asks for; empty when every
// check held, else what went wrong.
inline std::string checkNight(const std::uint8_t* data, std::size_t size) {
    const BoardInput in = parseBoardInput(data, size);
    const std::string tail = in.tail;

    // The night as it should go: nothing stops it.
    MemoryFileSystem reference;
    putBoard(reference, in);
    const Files start = reference.files();
    const Night plain = runNight(reference, tail, false);
    if (auto fault = nightFault(plain, false); !fault.empty()) return "plain run: " + fault;
    if (auto fault = stateFault(in, plain, start, reference.files()); !fault.empty()) {
        return "plain run (" + describe(plain) + "): " + fault;
    }

    // The same night logged instead of shown: how the run is watched must
    // not change what it does.
    MemoryFileSystem logged;
    putBoard(logged, in);
    const Night plainLogged = runNight(logged, tail, false, false);
    if (auto fault = nightFault(plainLogged, false); !fault.empty()) return "logged run: " + fault;
    if (logged.files() != reference.files()) return "the logged run left other files than the shown one";

    if (in.flags & kDryRun) {
        MemoryFileSystem base;
        putBoard(base, in);
        const Night dry = runNight(base, tail, true);
        if (auto fault = nightFault(dry, false); !fault.empty()) return "dry run: " + fault;
        if (base.files() != start) return "the dry run changed the board";
        if (plain.outcome.status != RunStatus::LockTimeout &&
            (dry.outcome.status != plain.outcome.status ||
             (dry.outcome.error && dry.outcome.error->code() != plain.outcome.error->code()))) {
            return "the dry run (" + describe(dry) + ") foresaw another end than the run (" + describe(plain) + ")";
        }
    }

    const bool stopped = in.flags & (kCrash | kFault | kSpaceLimit);
    if (!stopped) return {};

    // The same night stopped by a crash, a host error or a full disk, then
    // the next night with nothing in the way: it must end as the plain one.
    MemoryFileSystem fs;
    putBoard(fs, in);
    if (in.flags & kFault) {
        fs.injectFault({faultOperation(in.faultOp), "", faultError(in.faultError), in.faultSkip, 1});
    }
    if (in.flags & kSpaceLimit) {
        std::uint64_t used = 0;
        for (const auto& [path, bytes] : start) used += bytes.size();
        fs.setSpaceLimit(used + 64u * in.spaceLimit);
    }
    if (in.flags & kCrash) fs.stopAfterMutations(in.crashAfter);
    const Night first = runNight(fs, tail, false);
    if (auto fault = nightFault(first, (in.flags & kCrash) != 0); !fault.empty()) return "stopped run: " + fault;
    if (first.crashed && (in.flags & kPowerLoss)) fs.powerLoss();
    fs.restart();
    fs.clearFaults();
    fs.setSpaceLimit(std::nullopt);
    const Files afterFirst = fs.files();
    if (!first.crashed && first.outcome.status == RunStatus::Completed) {
        if (afterFirst != reference.files()) return "a run that completed despite a host error ended otherwise";
    }
    if (!hasJournal(start) && isBoardLayout(plain)) {
        if (auto fault = consistencyFault(in, questionsOf(in), afterFirst); !fault.empty()) {
            return "after the stopped run (" + describe(first) + "): " + fault;
        }
    }

    if (in.flags & kSecondCrash) {
        // The run that recovers is stopped as well (a power loss again when asked).
        fs.stopAfterMutations(in.secondCrashAfter);
        const Night second = runNight(fs, tail, false);
        if (auto fault = nightFault(second, true); !fault.empty()) return "second stopped run: " + fault;
        if (second.crashed && (in.flags & kPowerLoss)) fs.powerLoss();
        fs.restart();
        if (!hasJournal(start) && isBoardLayout(plain)) {
            if (auto fault = consistencyFault(in, questionsOf(in), fs.files()); !fault.empty()) {
                return "after the second stopped run (" + describe(second) + "): " + fault;
            }
        }
    }

    const Night next = runNight(fs, tail, false, false);
    if (auto fault = nightFault(next, false); !fault.empty()) return "next run: " + fault;
    if (next.outcome.status != plain.outcome.status) {
        return "the next run (" + describe(next) + ") ended otherwise than the plain one (" + describe(plain) + ")";
    }
    if (fs.files() != reference.files()) {
        return "after the stopped run (" + describe(first) + ") the next one left other files than the plain run";
    }
    return {};
}

}  // namespace kwz::fuzz
