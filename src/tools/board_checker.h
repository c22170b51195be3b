#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "questions/question_files.h"
#include "questions/run_context.h"
#include "tools/board_check.h"
#include "tools/board_finding.h"

namespace kwz {

// What one question holds for the checks; the record itself is not kept,
// so a board of many questions costs little memory.
struct QuestionFacts : PlannedQuestion {
    std::int32_t totalAnswers = 0;
    std::int32_t enteredBy = 0;
};

// The steps of checkBoard, in the order tonight's run meets what they look
// at. The board-wide ones are in board_checker.cc, those of one question in
// board_question_checks.cc.
class BoardChecker {
public:
    BoardChecker(RunContext& ctx, FileSystem& hostFiles) : ctx_(ctx), host_(hostFiles) {}

    BoardCheck run();

private:
    // Before any question.
    bool readPaths();
    bool directoryFound(const std::string& prefix, const std::string& what, int field);
    void checkLock();
    void checkLockHolder();
    void checkLockSpellings();
    void checkRunLock();
    void checkJournal();
    void checkLeftovers();
    bool readQuestions();
    void checkQuestionFileLength();
    void checkUserFile();

    // One kept question.
    void checkQuestion(const QuestionFacts& question);
    void checkAuthor(const QuestionFacts& question);
    void checkAnswerMenu(const QuestionFacts& question, const std::string& n);
    void checkVotes(const QuestionFacts& question, const std::string& n);
    void scanVotes(const QuestionFacts& question, const std::string& name, std::int64_t records);

    // After the questions.
    void checkStrayFiles();
    void checkStrayFiles(FileDirectory where);
    std::vector<std::string> listDirectory(const std::string& prefix);
    void checkWhatTheRunMayDo();
    void checkLinkedDoorFiles();
    std::vector<PlannedQuestion> plannedQuestions() const;

    void checkWritable(const QuestionFacts* question, const std::string& dosName, OpenAccess access,
                       const std::string& what);
    void add(BoardFinding::Severity severity, const QuestionFacts* question, const std::string& dosName,
             std::string text);

    RunContext& ctx_;
    FileSystem& host_;
    BoardCheck result_;
    bool menuFound_ = false;
    std::vector<QuestionFacts> questions_;
    std::int32_t keptCount_ = 0;
    std::optional<std::int64_t> userCount_;
};

}  // namespace kwz
