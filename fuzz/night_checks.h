#pragma once

// What every nightly run over a fuzzed board must show: bytes to the
// terminal and the log that no data can turn into controls, and door files
// that hold either the old questions or the compacted ones, with the files
// of each question beside it. Each check gives what went wrong, or nothing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_input.h"
#include "night/nightly_run.h"
#include "questions/question_record.h"

namespace kwz::fuzz {

// Where the board lies on the in-memory disk.
inline constexpr std::string_view kBoard = "/board";

inline std::string hostPath(const std::string& boardPath) { return std::string(kBoard) + "/" + boardPath; }

// Every file on the disk: host path -> bytes.
using Files = std::map<std::string, std::string>;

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
        for (const auto kind : kRenumberedKinds) {
            const auto tally = rowOf(kind).tally;
            if (tally == TallyUse::Rewrites) continue;
            const auto moved = before(pathOf(kind, from));
            const auto found = fileIn(after, pathOf(kind, to));
            // The tally makes a missing answers file empty.
            const bool same = tally == TallyUse::Updates ? found.value_or("") == moved.value_or("") : found == moved;
            if (!same) return pathOf(kind, from) + " of old question " + from + " is not that of new question " + to;
        }
    }
    for (int n = q.wholeRecords + 1; n <= 255; ++n) {
        for (const auto kind : kRenumberedKinds) {
            const auto path = pathOf(kind, std::to_string(n));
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

}  // namespace kwz::fuzz
