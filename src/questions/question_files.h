#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kwz {

struct RunContext;

// The files a question owns, one row per kind: where each lies, how its
// name carries the question's number, and what the night does with it.
// Every step that handles "a question's files" walks this table, so a new
// kind is one row here.
enum class QuestionFileKind { AnswerMenu, ResultsScreen, AnswersFile, VoteCounts };

enum class FileDirectory { Data, Display };

// What the tally does with a kept question's file.
enum class TallyUse {
    Reads,     // read only
    Updates,   // opened for writing, made empty when missing
    Rewrites,  // written anew
};

struct QuestionFileRow {
    QuestionFileKind kind;
    FileDirectory directory;
    // The leaf is prefix + number + suffix; DOS keeps numberDigits digits of
    // the number (the answers file's extension has room for three).
    std::string_view prefix;
    std::string_view suffix;
    std::size_t numberDigits;
    bool renumbered;  // follows its question through the compaction
    TallyUse tally;
};

// In the order the renumbering handles them (the journal's steps follow it);
// each row at its kind's index.
// clang-format off
inline constexpr std::array<QuestionFileRow, 4> kQuestionFiles = {{
    {QuestionFileKind::AnswerMenu,    FileDirectory::Display, "KWZV",      ".MNU", 4, true,  TallyUse::Reads},
    {QuestionFileKind::ResultsScreen, FileDirectory::Display, "KWZR",      ".MNU", 4, true,  TallyUse::Rewrites},
    {QuestionFileKind::AnswersFile,   FileDirectory::Data,    "KWZVANSR.", "",     3, true,  TallyUse::Updates},
    {QuestionFileKind::VoteCounts,    FileDirectory::Data,    "KWZR",      ".RND", 4, false, TallyUse::Rewrites},
}};
// clang-format on

constexpr const QuestionFileRow& rowOf(QuestionFileKind kind) { return kQuestionFiles[static_cast<std::size_t>(kind)]; }

constexpr bool rowsAreAtTheirKinds() {
    for (std::size_t i = 0; i < kQuestionFiles.size(); ++i) {
        if (static_cast<std::size_t>(kQuestionFiles[i].kind) != i) return false;
    }
    return true;
}
static_assert(rowsAreAtTheirKinds(), "rowOf looks a kind up by its index");

// The kinds the compaction deletes with their question or renames to its new number.
inline constexpr auto kRenumberedKinds = [] {
    constexpr auto count =
        static_cast<std::size_t>(std::ranges::count_if(kQuestionFiles, &QuestionFileRow::renumbered));
    std::array<QuestionFileKind, count> kinds{};
    std::size_t next = 0;
    for (const auto& row : kQuestionFiles) {
        if (row.renumbered) kinds[next++] = row.kind;
    }
    return kinds;
}();

// "KWZV7.MNU" for question "7".
std::string leafNameOf(QuestionFileKind kind, const std::string& numberText);

// "KWZR*.RND": every file of the kind, whatever its number.
std::string wildcardOf(QuestionFileKind kind);

// dataDir or menuDir, as the run formed it from syspaths.cfg.
const std::string& prefixOf(const RunContext& ctx, QuestionFileKind kind);

// The name the run opens the file under ("MENUS\KWZV3.MNU").
std::string runNameOf(const RunContext& ctx, QuestionFileKind kind, const std::string& numberText);
std::string runNameOf(const RunContext& ctx, QuestionFileKind kind, std::int32_t number);

}  // namespace kwz
