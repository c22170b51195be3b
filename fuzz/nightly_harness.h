#pragma once

// The whole nightly run over a board held in memory and taken from bytes,
// with the checks that every run must pass. Shared by the libFuzzer target
// and by the gtest that replays the inputs kept in fuzz/regressions/.
//
// Input format (every field may be cut short by the end of the input):
//   header (8 bytes):
//     0  flags: 1 crash after `crashAfter` changes, 2 with a power loss,
//               4 inject a host error, 8 dry run as well, 16 space limit
//     1  crashAfter   changes the run makes before it is stopped
//     2  faultOp      FsOp of the injected error (mod the number of FsOps)
//     3  faultError   index into kFaultErrors
//     4  faultSkip    matching calls let through first
//     5  spaceLimit   bytes beyond the board's size, in units of 64
//     6  secondCrashAfter  with flag 32: the next run is stopped too, after that many changes
//     7  reserved
//   entries, until the input ends:
//     kind (1 byte), number (1 byte), length (2 bytes, little-endian), bytes
//   kinds (mod 10):
//     0 syspaths.cfg   1 DATA/KWZVOTE.QTN   2 DATA/USERFILE.DAT
//     3 DATA/FILELOCK.KWZ   4 DATA/KWZVANSR.<number>   5 MENUS/KWZV<number>.MNU
//     6 MENUS/KWZR<number>.MNU   7 DATA/KWZR<number>.RND   8 the command tail
//     9 DATA/<kOtherNames[number mod size]>
// Without a syspaths.cfg entry the board's names DATA and MENUS; without a
// command tail, node 1.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/host.h"
#include "app/wiring.h"
#include "night/nightly_run.h"
#include "questions/question_record.h"
#include "testing/fake_clock.h"
#include "testing/memory_file_system.h"

namespace kwz::fuzz {

inline constexpr std::string_view kBoard = "/board";
inline constexpr std::size_t kHeaderSize = 8;

enum Flag : std::uint8_t { kCrash = 1, kPowerLoss = 2, kFault = 4, kDryRun = 8, kSpaceLimit = 16, kSecondCrash = 32 };

// Host errors a disk or a server can give at any moment, whatever the files
// are; none of them claims that a file exists or not.
inline constexpr int kFaultErrors[] = {EIO, ENOSPC, EACCES, EROFS, EMFILE, EDQUOT, EFBIG, EPERM, EBUSY};

inline const std::vector<std::string>& otherNames() {
    // clang-format off
    static const std::vector<std::string> names = {
        "KWZVOTE.TMP", "KWZVUSER.DAT", "KWZVOTE.JNL", "KWZVOTE.JN2",  "KWZL0001.TMP",
        "KWZ00001.STG", "KWZR.RND",    "KWZVANSR.",   "KWZVANSR.XY", "FILELOCK.TMP",
    };
    // clang-format on
    return names;
}

struct BoardInput {
    std::uint8_t flags = 0;
    std::uint8_t crashAfter = 0;
    std::uint8_t faultOp = 0;
    std::uint8_t faultError = 0;
    std::uint8_t faultSkip = 0;
    std::uint8_t spaceLimit = 0;
    std::uint8_t secondCrashAfter = 0;
    std::map<std::string, std::string> files;  // path under the board -> bytes
    std::string tail = "1";
};

inline std::string fieldOf(std::string_view text) {
    std::string field(text.substr(0, 40));
    field.resize(40, ' ');
    return field;
}

inline std::string boardPaths() {
    return fieldOf("") + fieldOf("") + fieldOf("DATA") + fieldOf("") + fieldOf("MENUS") + std::string(160, ' ');
}

inline BoardInput parseBoardInput(const std::uint8_t* data, std::size_t size) {
    BoardInput in;
    const auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    in.flags = at(0);
    in.crashAfter = at(1);
    in.faultOp = at(2);
    in.faultError = at(3);
    in.faultSkip = at(4);
    in.spaceLimit = at(5);
    in.secondCrashAfter = at(6);
    in.files["syspaths.cfg"] = boardPaths();
    for (std::size_t i = kHeaderSize; i < size;) {
        const std::uint8_t kind = at(i) % 10;
        const std::uint8_t number = at(i + 1);
        const std::size_t length = at(i + 2) | static_cast<std::size_t>(at(i + 3)) << 8;
        i += 4;
        const std::size_t taken = i < size ? std::min(length, size - i) : 0;
        std::string bytes(reinterpret_cast<const char*>(data) + std::min(i, size), taken);
        i += taken;
        const std::string n = std::to_string(number);
        switch (kind) {
            case 0: in.files["syspaths.cfg"] = bytes; break;
            case 1: in.files["DATA/KWZVOTE.QTN"] = bytes; break;
            case 2: in.files["DATA/USERFILE.DAT"] = bytes; break;
            case 3: in.files["DATA/FILELOCK.KWZ"] = bytes; break;
            case 4: in.files["DATA/KWZVANSR." + n] = bytes; break;
            case 5: in.files["MENUS/KWZV" + n + ".MNU"] = bytes; break;
            case 6: in.files["MENUS/KWZR" + n + ".MNU"] = bytes; break;
            case 7: in.files["DATA/KWZR" + n + ".RND"] = bytes; break;
            case 8: in.tail = bytes; break;
            default: in.files["DATA/" + otherNames()[number % otherNames().size()]] = bytes; break;
        }
    }
    return in;
}

// The inverse, for building seeds and regression inputs in code.
struct Entry {
    std::uint8_t kind;
    std::uint8_t number;
    std::string bytes;
};

inline std::string encodeBoardInput(const std::vector<Entry>& entries, std::string header = std::string(8, '\0')) {
    header.resize(kHeaderSize, '\0');
    std::string out = header;
    for (const auto& e : entries) {
        out += static_cast<char>(e.kind);
        out += static_cast<char>(e.number);
        out += static_cast<char>(e.bytes.size() & 0xff);
        out += static_cast<char>((e.bytes.size() >> 8) & 0xff);
        out += e.bytes;
    }
    return out;
}

using Files = std::map<std::string, std::string>;

// Every operation can be picked, the last one too.
inline FsOp faultOperation(std::uint8_t faultOp) { return static_cast<FsOp>(faultOp % kFsOpCount); }

inline std::string hostPath(const std::string& boardPath) { return std::string(kBoard) + "/" + boardPath; }

inline void putBoard(MemoryFileSystem& fs, const BoardInput& in) {
    fs.makeDirectory(hostPath("DATA"));
    fs.makeDirectory(hostPath("MENUS"));
    for (const auto& [path, bytes] : in.files) fs.writeFile(hostPath(path), bytes);
}

// The renderer's own escapes: home, erase the display, and cursor moves.
inline std::size_t rendererEscapeLength(std::string_view out, std::size_t at) {
    for (std::string_view own : {std::string_view("\x1b[H"), std::string_view("\x1b[2J")}) {
        if (out.substr(at, own.size()) == own) return own.size();
    }
    if (out.substr(at, 2) != "\x1b[") return 0;
    std::size_t i = at + 2, digits = 0;
    while (i < out.size() && out[i] >= '0' && out[i] <= '9') {
        ++i;
        ++digits;
    }
    if (digits == 0 || i >= out.size() || out[i] != ';') return 0;
    ++i;
    digits = 0;
    while (i < out.size() && out[i] >= '0' && out[i] <= '9') {
        ++i;
        ++digits;
    }
    if (digits == 0 || i >= out.size() || out[i] != 'H') return 0;
    return i + 1 - at;
}

// Bytes a terminal or a log may receive: printable UTF-8 without C1
// controls, line ends, and (terminal) the renderer's own escapes.
inline std::string terminalFault(std::string_view out, bool terminal) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(out[i]);
        if (terminal && byte == 0x1b) {
            const std::size_t length = rendererEscapeLength(out, i);
            if (length == 0) return "an escape that is not the renderer's at byte " + std::to_string(i);
            i += length - 1;
            continue;
        }
        if (byte == '\n' || (terminal && byte == '\r')) continue;
        if (byte < 0x20 || byte == 0x7f)
            return "control byte " + std::to_string(byte) + " at byte " + std::to_string(i);
        if (byte == 0xc2 && i + 1 < out.size() && static_cast<std::uint8_t>(out[i + 1]) >= 0x80 &&
            static_cast<std::uint8_t>(out[i + 1]) <= 0x9f) {
            return "a C1 control at byte " + std::to_string(i);
        }
    }
    return {};
}

struct Night {
    RunOutcome outcome;
    bool crashed = false;
    std::string escaped;  // what left runNightly that is no RunOutcome
    std::string log;      // plain log and its error stream
    std::string screen;   // what the terminal renderer sent
    std::string dataDir;
    std::string menuDir;
};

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
    (wiring.onTerminal ? night.screen : night.log) = out.str();
    night.log += err.str();
    night.dataDir = wiring.context.dataDir;
    night.menuDir = wiring.context.menuDir;
    return night;
}

inline std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

inline std::optional<std::string> fileIn(const Files& files, const std::string& boardPath) {
    const auto found = files.find(hostPath(boardPath));
    if (found == files.end()) return std::nullopt;
    return found->second;
}

// What the compaction must make of the input's question file.
struct Questions {
    std::string original;  // the question file the run works on ("" when absent)
    std::string given;     // KWZVOTE.QTN as the input gave it
    bool givenPresent = false;
    bool present = false;
    std::string kept;              // the kept records, in order
    std::vector<int> oldNumberOf;  // [m - 1]: old number of new question m
    std::vector<std::int32_t> totalAnswersOf;
    int wholeRecords = 0;
};

inline int wholeRecordsOf(std::size_t bytes) { return static_cast<int>(bytes / QuestionRecord::kSize); }

inline Questions questionsOf(const BoardInput& in) {
    Questions q;
    const auto found = in.files.find("DATA/KWZVOTE.QTN");
    q.present = found != in.files.end();
    if (q.present) q.original = found->second;
    q.given = q.original;
    q.givenPresent = q.present;
    // A KWZVOTE.TMP holding questions beside a KWZVOTE.QTN holding none (or
    // missing), with no journal, is the copy an older run stopped before
    // installing: it becomes the question file. Beside questions it never does.
    const auto temp = in.files.find("DATA/KWZVOTE.TMP");
    const bool journal = in.files.count("DATA/KWZVOTE.JNL") || in.files.count("DATA/KWZVOTE.JN2");
    if (temp != in.files.end() && !journal && wholeRecordsOf(temp->second.size()) > 0 &&
        wholeRecordsOf(q.original.size()) == 0) {
        q.original = temp->second;
        q.present = true;
    }
    q.wholeRecords = wholeRecordsOf(q.original.size());
    for (int n = 1; n <= q.wholeRecords; ++n) {
        QuestionRecord record;
        std::memcpy(record.bytes.data(), q.original.data() + static_cast<std::size_t>(n - 1) * QuestionRecord::kSize,
                    QuestionRecord::kSize);
        if (isDeletedQuestion(record)) continue;
        q.kept.append(q.original, static_cast<std::size_t>(n - 1) * QuestionRecord::kSize, QuestionRecord::kSize);
        q.oldNumberOf.push_back(n);
        q.totalAnswersOf.push_back(record.totalAnswers());
    }
    // Without a whole record there is no pass: a shorter file stays as it is.
    if (q.wholeRecords == 0) q.kept = q.original;
    return q;
}

inline bool hasJournal(const Files& files) {
    return fileIn(files, "DATA/KWZVOTE.JNL") || fileIn(files, "DATA/KWZVOTE.JN2");
}

// The renumbered files: those of new question m are those of old(m);
// numbers above the old count are untouched.
inline std::string renumberingFault(const BoardInput& in, const Questions& q, const Files& after) {
    const auto before = [&](const std::string& path) -> std::optional<std::string> {
        const auto found = in.files.find(path);
        if (found == in.files.end()) return std::nullopt;
        return found->second;
    };
    for (std::size_t m = 1; m <= q.oldNumberOf.size(); ++m) {
        const std::string from = std::to_string(q.oldNumberOf[m - 1]), to = std::to_string(m);
        const auto votes = before("DATA/KWZVANSR." + from);
        if (fileIn(after, "DATA/KWZVANSR." + to).value_or("") != votes.value_or("")) {
            return "the votes of old question " + from + " are not those of new question " + to;
        }
        const auto menu = before("MENUS/KWZV" + from + ".MNU");
        if (fileIn(after, "MENUS/KWZV" + to + ".MNU") != menu) {
            return "the answer texts of old question " + from + " are not those of new question " + to;
        }
    }
    for (int n = q.wholeRecords + 1; n <= 255; ++n) {
        const std::string t = std::to_string(n);
        for (const std::string& path : {"DATA/KWZVANSR." + t, "MENUS/KWZV" + t + ".MNU", "MENUS/KWZR" + t + ".MNU"}) {
            if (fileIn(after, path) != before(path)) return path + " is above the old count but changed";
        }
    }
    return {};
}

inline std::string unchangedFault(const BoardInput& in, const Files& after, std::string_view prefix) {
    for (const auto& [path, bytes] : in.files) {
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        if (fileIn(after, path) != bytes) return path + " changed";
    }
    return {};
}

// A KWZVOTE.TMP holding more questions than a KWZVOTE.QTN that holds some is
// kept aside as KWZVOTE.OLD, byte for byte.
inline std::string keptAsideFault(const BoardInput& in, const Files& after) {
    const auto temp = in.files.find("DATA/KWZVOTE.TMP");
    const auto given = in.files.find("DATA/KWZVOTE.QTN");
    if (temp == in.files.end() || given == in.files.end()) return {};
    if (in.files.count("DATA/KWZVOTE.JNL") || in.files.count("DATA/KWZVOTE.JN2")) return {};
    const int questions = wholeRecordsOf(given->second.size());
    if (questions == 0 || wholeRecordsOf(temp->second.size()) <= questions) return {};
    return fileIn(after, "DATA/KWZVOTE.OLD") == temp->second ? "" : "the leftover KWZVOTE.TMP was not kept aside";
}

// Votes for answer a: the answers file's 2-byte records holding a.
inline std::string voteCountBytes(const std::string& answers, std::int32_t totalAnswers) {
    std::string out;
    for (std::int32_t a = 1; a <= totalAnswers; ++a) {
        std::int32_t votes = 0;
        for (std::size_t i = 0; i + 1 < answers.size(); i += 2) {
            const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(answers[i]) |
                                                         static_cast<std::uint8_t>(answers[i + 1]) << 8);
            if (value == a) ++votes;
        }
        for (int shift = 0; shift < 32; shift += 8)
            out += static_cast<char>((static_cast<std::uint32_t>(votes) >> shift) & 0xff);
    }
    return out;
}

// A board whose run completed, with the board's own directories.
inline std::string completedFault(const BoardInput& in, const Questions& q, const Files& after) {
    if (fileIn(after, "DATA/KWZVOTE.QTN") != q.kept) return "KWZVOTE.QTN is not the kept records in order";
    for (const auto& [path, bytes] : after) {
        const std::string name = upper(path.substr(path.find_last_of('/') + 1));
        // The run's own temporary files; a stray one the board already had may stay.
        const bool given = in.files.count(path.substr(kBoard.size() + 1)) > 0;
        if (name == "KWZVOTE.TMP" || name == "KWZVOTE.JNL" || name == "KWZVOTE.JN2" || name == "FILELOCK.KWZ" ||
            (!given && name.size() > 4 && name.compare(name.size() - 4, 4, ".STG") == 0) ||
            (!given && name.compare(0, 4, "KWZL") == 0 && name.size() == 12)) {
            return path + " was left behind";
        }
    }
    if (auto fault = renumberingFault(in, q, after); !fault.empty()) return fault;
    if (auto fault = keptAsideFault(in, after); !fault.empty()) return fault;
    for (std::size_t m = 1; m <= q.oldNumberOf.size(); ++m) {
        const std::string to = std::to_string(m);
        const std::string votes = fileIn(after, "DATA/KWZVANSR." + to).value_or("");
        if (fileIn(after, "DATA/KWZR" + to + ".RND") != voteCountBytes(votes, q.totalAnswersOf[m - 1])) {
            return "KWZR" + to + ".RND does not hold the votes of KWZVANSR." + to;
        }
        if (!fileIn(after, "MENUS/KWZR" + to + ".MNU")) return "no results display for question " + to;
    }
    for (int n = static_cast<int>(q.oldNumberOf.size()) + 1; n <= 255; ++n) {
        if (fileIn(after, "DATA/KWZR" + std::to_string(n) + ".RND")) return "an old vote-count file was kept";
    }
    if (auto fault = unchangedFault(in, after, "DATA/USERFILE.DAT"); !fault.empty()) return fault;
    return unchangedFault(in, after, "syspaths.cfg");
}

// Any moment: the questions are whole somewhere (the old ones or the kept
// ones), and the files match them.
inline std::string consistencyFault(const BoardInput& in, const Questions& q, const Files& after) {
    const auto questionFile = fileIn(after, "DATA/KWZVOTE.QTN");
    if (hasJournal(after)) {
        // The journal's plan is carried out from the question file while it is
        // untouched (its copy may be made again), and from the copy after.
        if (questionFile != q.kept && questionFile != q.original && fileIn(after, "DATA/KWZVOTE.TMP") != q.kept) {
            return "a compaction is pending but the kept records are in neither KWZVOTE.QTN nor KWZVOTE.TMP, "
                   "and the old question file is gone";
        }
        return {};
    }
    if (questionFile == q.kept) return renumberingFault(in, q, after);
    if (questionFile == q.original || questionFile == q.given || (!questionFile && !q.givenPresent)) {
        for (const auto& [path, bytes] : in.files) {
            if (path.compare(0, 14, "DATA/KWZVANSR.") == 0 && fileIn(after, path) != bytes) {
                return path + " changed though the question file was not compacted";
            }
        }
        return {};
    }
    return "KWZVOTE.QTN is neither the old question file nor the compacted one";
}

inline bool isBoardLayout(const Night& night) {
    return upper(night.dataDir) == "DATA\\" && upper(night.menuDir) == "MENUS\\";
}

inline std::string describe(const Night& night) {
    std::string text = night.crashed ? "crashed" : "status " + std::to_string(static_cast<int>(night.outcome.status));
    if (night.outcome.error) text += ", code " + std::to_string(night.outcome.error->code());
    if (!night.outcome.message.empty()) text += ": " + night.outcome.message;
    return text;
}

inline std::string nightFault(const Night& night, bool mayCrash) {
    if (!night.escaped.empty()) return "the run ended with " + night.escaped;
    if (night.crashed && !mayCrash) return "a crash that was not asked for";
    if (auto fault = terminalFault(night.screen, true); !fault.empty()) return "terminal: " + fault;
    if (auto fault = terminalFault(night.log, false); !fault.empty()) return "log: " + fault;
    if (!night.crashed && night.outcome.status == RunStatus::Fatal && !night.outcome.error)
        return "fatal without an error";
    return {};
}

inline std::string stateFault(const BoardInput& in, const Night& night, const Files& before, const Files& after) {
    if (night.crashed) return {};
    if (night.outcome.status == RunStatus::LockTimeout) return before == after ? "" : "a lock timeout changed files";
    if (!isBoardLayout(night) || hasJournal(before)) return {};
    const Questions q = questionsOf(in);
    if (night.outcome.status == RunStatus::Completed) {
        if (auto fault = completedFault(in, q, after); !fault.empty()) return fault;
    }
    return consistencyFault(in, q, after);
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
        const int error = kFaultErrors[in.faultError % (sizeof kFaultErrors / sizeof kFaultErrors[0])];
        fs.injectFault({faultOperation(in.faultOp), "", error, in.faultSkip, 1});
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
