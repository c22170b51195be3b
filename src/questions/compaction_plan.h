#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kwz {

// The per-question files that follow their question's number, in the order
// the renumbering handles them.
enum class QuestionFileKind { AnswerMenu, ResultsScreen, AnswersFile };
inline constexpr std::array<QuestionFileKind, 3> kRenumberedKinds = {
    QuestionFileKind::AnswerMenu, QuestionFileKind::ResultsScreen, QuestionFileKind::AnswersFile};

// One file as the file system knows it: its directory's full form (an index
// into the plan's table) and the full-form name inside it. Two numbers whose
// names share a full form (KWZVANSR.1234, KWZVANSR.123) are one file.
struct FileRef {
    std::uint32_t directory = 0;
    std::string leaf;
    bool operator==(const FileRef&) const = default;
};

struct FileMove {
    FileRef from;
    FileRef to;
    bool operator==(const FileMove&) const = default;
};

// Everything the compaction will do, decided from the records before any
// file is touched. Applying it gives the end state of renumbering question by
// question in ascending order, without ever deleting a file that is only
// being renamed onto itself.
struct CompactionPlan {
    std::int32_t oldCount = 0;  // whole records when planned
    std::int32_t newCount = 0;  // records kept
    std::vector<std::string> directories;  // full forms, each ending in a backslash
    std::vector<FileRef> discards;         // files of removed questions
    std::vector<FileMove> moves;           // files that take a new number

    bool operator==(const CompactionPlan&) const = default;
    std::string pathOf(const FileRef& file) const { return directories.at(file.directory) + file.leaf; }
};

// Full form of a question's file ("C:\BBS\DATA\KWZVANSR.3"); may throw the
// name's RunError, which then ends the run before anything changed.
using FullFormOf = std::function<std::string(QuestionFileKind, std::int32_t number)>;

// deleted[i] tells whether question i + 1 is marked deleted. Names are formed
// only where renumbering needs them, in its order.
CompactionPlan planCompaction(const std::vector<bool>& deleted, const FullFormOf& fullFormOf);

}  // namespace kwz
