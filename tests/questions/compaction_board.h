#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "format/console.h"
#include "questions/run_context.h"
#include "questions/run_observer.h"
#include "support/test_board.h"

namespace kwz::test {

// Every event of the compaction as one line, in order.
class EventLog : public RunObserver {
public:
    void onWarning(std::string_view /*code*/, std::string_view t) override { warnings.emplace_back(t); }
    void onQuestionRemoved(std::int32_t n) override { questions.push_back("removed " + std::to_string(n)); }
    void onQuestionKept(std::int32_t o, std::int32_t n) override {
        questions.push_back("kept " + std::to_string(o) + " as " + std::to_string(n));
    }
    void onFileDeleted(std::string_view n, std::string_view h) override {
        files.push_back("deleted " + std::string(n));
        hostPaths.push_back(std::string(h));
    }
    void onFileRenamed(std::string_view f, std::string_view fh, std::string_view t, std::string_view th) override {
        files.push_back("renamed " + std::string(f) + " to " + std::string(t));
        hostPaths.push_back(std::string(fh) + " -> " + std::string(th));
    }
    std::vector<std::string> warnings, questions, files;
    std::vector<std::string> hostPaths;  // beside each entry of files
};

// The numbers row 1 showed after "Num. Questions: ", one per update.
class ProgressHistory : public ConsoleListener {
public:
    void consoleChanged(const Console& console) override {
        const std::string& row = console.row(1);
        if (row == last_ || row.rfind("Num. Questions: ", 0) != 0) return;
        last_ = row;
        shown.push_back(std::atoi(row.c_str() + 16));
    }
    std::vector<int> shown;

private:
    std::string last_;
};

// A board whose questions follow a pattern, one letter per question: 'k'
// kept, 'd' deleted. Question n owns a file of every kind the compaction
// renumbers (KWZVn.MNU, KWZRn.MNU and KWZVANSR.n), each holding text that
// names n, so a file's origin shows in its bytes.
struct CompactionBoard : TestBoard {
    explicit CompactionBoard(const BoardHome& home = kBoardHomes[0]) : TestBoard(home) {
        console.setListener(&progress);
    }

    // Two answers each, so that a whole run can tally every question.
    static QuestionRecord record(int n, bool deleted) {
        return question("Question " + std::to_string(n), deleted ? "      " : "0101" + std::to_string(n % 100), 2, 1);
    }
    static std::string menuOf(int n) { return lines({"Yes to " + std::to_string(n), "No to " + std::to_string(n)}); }
    static std::string resultsOf(int n) { return lines({"Results of " + std::to_string(n)}); }
    static std::string votesOf(int n) { return voteBytes({static_cast<std::int16_t>(n), 1, 2, 0}); }

    void putPattern(std::string_view pattern) {
        std::vector<QuestionRecord> records;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            int n = static_cast<int>(i + 1);
            records.push_back(record(n, pattern[i] == 'd'));
            putFilesOf(n);
        }
        putQuestions(records);
    }
    static std::string contentOf(QuestionFileKind kind, int n) {
        switch (kind) {
            case QuestionFileKind::AnswerMenu: return menuOf(n);
            case QuestionFileKind::ResultsScreen: return resultsOf(n);
            case QuestionFileKind::AnswersFile: return votesOf(n);
            case QuestionFileKind::VoteCounts: break;  // deleted before the compaction
        }
        return {};
    }
    void putFilesOf(int n) {
        for (const auto kind : kRenumberedKinds) put(pathOf(kind, n), contentOf(kind, n));
    }

    // The full form the run gives a name relative to /board ("DATA\KWZVANSR.3").
    static std::string full(const std::string& dosName) { return "C:\\BOARD\\" + dosName; }

    EventLog events;
    ProgressHistory progress;
    RunContext& run = listenWith(events);
};

}  // namespace kwz::test
