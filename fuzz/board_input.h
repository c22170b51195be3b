#pragma once

// The nightly-run fuzz target's input: bytes decoded into the board the run
// starts from and the stops it meets, with the encoder that builds such
// inputs in code. No check lives here, so the decoding can be tested alone.
//
// Input format (every field may be cut short by the end of the input):
//   header (8 bytes):
//     0  flags: 1 crash after `crashAfter` changes, 2 with a power loss,
//               4 inject a host error, 8 dry run as well, 16 space limit,
//               32 the run after the stopped one is stopped too
//     1  crashAfter   changes the run makes before it is stopped
//     2  faultOp      FsOp of the injected error (mod the number it can fail)
//     3  faultError   index into kFaultErrors (mod its size)
//     4  faultSkip    matching calls let through first
//     5  spaceLimit   bytes beyond the board's size, in units of 64
//     6  secondCrashAfter  with flag 32: the next run is stopped too, after that many changes
//     7  reserved
//   entries, until the input ends:
//     kind (1 byte), number (1 byte), length (2 bytes, little-endian), bytes
//   kinds (mod kEntryKinds, 10):
//     0 syspaths.cfg   1 DATA/KWZVOTE.QTN   2 DATA/USERFILE.DAT
//     3 DATA/FILELOCK.KWZ   4 DATA/KWZVANSR.<number>   5 MENUS/KWZV<number>.MNU
//     6 MENUS/KWZR<number>.MNU   7 DATA/KWZR<number>.RND   8 the command tail
//     (4 to 7: kQuestionFileEntries, a question's file of every kind)
//     9 DATA/<otherNames()[number mod size]>
// Without a syspaths.cfg entry the board's names DATA and MENUS; without a
// command tail, node 1.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "questions/question_files.h"
#include "testing/memory_file_system.h"

namespace kwz::fuzz {

inline constexpr std::size_t kHeaderSize = 8;

// The entry kinds that hold a question's file; a new kind of file takes the
// next free entry kind (and kEntryKinds grows by one).
struct QuestionFileEntry {
    std::uint8_t entry;
    QuestionFileKind kind;
};
inline constexpr QuestionFileEntry kQuestionFileEntries[] = {
    {4, QuestionFileKind::AnswersFile},
    {5, QuestionFileKind::AnswerMenu},
    {6, QuestionFileKind::ResultsScreen},
    {7, QuestionFileKind::VoteCounts},
};
static_assert(std::size(kQuestionFileEntries) == kQuestionFiles.size(), "every kind of question file has an entry");
inline constexpr std::uint8_t kEntryKinds = 10;

// Where the board keeps a question's file of the kind: DATA/KWZVANSR.3, MENUS/KWZV3.MNU.
inline std::string pathOf(QuestionFileKind kind, const std::string& number) {
    return (rowOf(kind).directory == FileDirectory::Data ? "DATA/" : "MENUS/") + leafNameOf(kind, number);
}

enum Flag : std::uint8_t { kCrash = 1, kPowerLoss = 2, kFault = 4, kDryRun = 8, kSpaceLimit = 16, kSecondCrash = 32 };

// A full quota; Windows has no such error of its own, a full disk stands in.
#ifdef EDQUOT
inline constexpr int kQuotaFull = EDQUOT;
#else
inline constexpr int kQuotaFull = ENOSPC;
#endif

// Host errors a disk or a server can give at any moment, whatever the files
// are; none of them claims that a file exists or not.
inline constexpr int kFaultErrors[] = {EIO, ENOSPC, EACCES, EROFS, EMFILE, kQuotaFull, EFBIG, EPERM, EBUSY};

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
        const std::uint8_t kind = at(i) % kEntryKinds;
        const std::uint8_t number = at(i + 1);
        const std::size_t length = at(i + 2) | static_cast<std::size_t>(at(i + 3)) << 8;
        i += 4;
        const std::size_t taken = i < size ? std::min(length, size - i) : 0;
        std::string bytes(reinterpret_cast<const char*>(data) + std::min(i, size), taken);
        i += taken;
        const std::string n = std::to_string(number);
        const auto* questionFile = std::find_if(std::begin(kQuestionFileEntries), std::end(kQuestionFileEntries),
                                                [kind](const QuestionFileEntry& e) { return e.entry == kind; });
        if (questionFile != std::end(kQuestionFileEntries)) {
            in.files[pathOf(questionFile->kind, n)] = bytes;
            continue;
        }
        switch (kind) {
            case 0: in.files["syspaths.cfg"] = bytes; break;
            case 1: in.files["DATA/KWZVOTE.QTN"] = bytes; break;
            case 2: in.files["DATA/USERFILE.DAT"] = bytes; break;
            case 3: in.files["DATA/FILELOCK.KWZ"] = bytes; break;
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

// Every operation can be picked, the last one too.
inline FsOp faultOperation(std::uint8_t faultOp) { return static_cast<FsOp>(faultOp % kFaultableFsOpCount); }

// The host error of flag 4, from the byte that picks it.
inline int faultError(std::uint8_t faultError) {
    return kFaultErrors[faultError % (sizeof kFaultErrors / sizeof kFaultErrors[0])];
}

}  // namespace kwz::fuzz
