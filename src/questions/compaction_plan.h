#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "questions/question_files.h"

namespace kwz {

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
    // CRC-32 of the oldCount records planned from, and of the newCount kept
    // ones: which question file the plan fits, before and after its install.
    std::uint32_t plannedDigest = 0;
    std::uint32_t copyDigest = 0;
    // Old numbers of the questions removed, ascending: the deletion marks the
    // steps were planned from (absent in a journal of the first format).
    std::optional<std::vector<std::int32_t>> removed;
    // Records the door added after those planned from while the journal
    // waited, counted in oldCount and newCount: carried into the copy as they
    // are, their files moved by position after the plan's own moves.
    std::int32_t carried = 0;
    // Stage one sets aside the moves from this one on: those before it, and
    // the discards when it is above 0, were done by the journal this one
    // extends, and may have been placed since.
    std::uint32_t firstSetAside = 0;
    std::vector<std::string> directories;  // full forms, each ending in a backslash
    std::vector<FileRef> discards;         // files of removed questions
    std::vector<FileMove> moves;           // files that take a new number

    bool operator==(const CompactionPlan&) const = default;
    std::string pathOf(const FileRef& file) const { return directories.at(file.directory) + file.leaf; }
    std::int32_t plannedCount() const { return oldCount - carried; }  // the records the steps were planned from
};

// Full form of a question's file ("C:\BBS\DATA\KWZVANSR.3"); may throw the
// name's RunError, which then ends the run before anything changed.
using FullFormOf = std::function<std::string(QuestionFileKind, std::int32_t number)>;

// A step of the renumbering left out because the file it would delete,
// overwrite or take away is also the file of another kept question: above
// 999 several numbers name one answers file (KWZVANSR.1234 is KWZVANSR.123).
struct SharedFileKept {
    QuestionFileKind kind = QuestionFileKind::AnswersFile;
    std::int32_t question = 0;         // old number of the question whose step it was
    std::int32_t newNumber = 0;        // 0: the question is deleted, the step was its file's deletion
    std::string file;                  // full form of the file left where it is
    std::string target;                // full form it would have been moved onto; empty for a deletion
    std::vector<std::int32_t> owners;  // the other kept questions (old numbers) whose file would be lost
};

// What the planning asks of the board as it goes, question by question.
class PlanNames {
public:
    virtual ~PlanNames() = default;
    virtual std::string fullFormOf(QuestionFileKind kind, std::int32_t number) = 0;
    // The files of this old number are handled next (where a failure is met).
    virtual void atQuestion(std::int32_t /*oldNumber*/) {}
    // A name the plan will delete, rename or rename onto; throws when that step could not succeed.
    virtual void willTouch(const std::string& /*fullForm*/) {}
    virtual void sharedFileKept(const SharedFileKept& /*step*/) {}
};

// deleted[i] tells whether question i + 1 is marked deleted. Names are formed
// where renumbering needs them, in its order; with more than 999 questions
// also every kept question's, to see which files are shared.
CompactionPlan planCompaction(const std::vector<bool>& deleted, PlanNames& names);
CompactionPlan planCompaction(const std::vector<bool>& deleted, const FullFormOf& fullFormOf);

}  // namespace kwz
