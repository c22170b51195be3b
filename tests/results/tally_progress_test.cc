#include "results/tally_progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/number_text.h"
#include "format/run_error.h"
#include "results/tally.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::TestBoard;

// The text must not be longer than a row: the subtraction is unsigned and would wrap to a huge
// length.
std::string row(const std::string& text) { return text + std::string(Console::kColumns - text.size(), ' '); }

// Gives a braced list of items a vector to become, so a screen line can be spelled at the call.
// Mark::None on the last item leaves the cursor behind the text; Mark::LineEnd moves it to the
// next row.
void writeLine(Console& console, std::vector<OutputItem> items) { console.writeItems(items); }

// The progress of the door's own tally, kept here only to compare screens:
// rows 2 and 3 before every answer's text is read, then a scan of the whole
// answers file with row 4 written for every record.
struct DoorLoop {
    std::string numberText;
    QuestionRecord question;
    std::int64_t voteCount = 0;
    int answersStarted = 0;  // rows 2 and 3 shown
    int answersScanned = 0;  // of those, scanned before the run stopped
};

// An answer beyond answersScanned shows rows 2 and 3 and returns before its scan. With 3 started
// and 2 scanned, row 3 names answer 3 while row 4 still shows the last record of answer 2's scan.
// With no vote records, row 4 is never touched.
void runDoorLoop(Console& console, const DoorLoop& loop) {
    for (int a = 1; a <= loop.answersStarted; ++a) {
        console.setCursor(2, 1);
        writeLine(console, {{"Working On Que: ", Mark::None},
                            {loop.numberText, Mark::NextZone},
                            {"Date Entered: ", Mark::None},
                            {trimText(loop.question.dateEntered()), Mark::LineEnd}});
        // No cursor call is needed, as the line end of row 2 leads to row 3. The total is trimmed
        // text, but the answer goes out as a number, with a blank on either side: "Working On:  3
        // ".
        writeLine(console, {{"Total Num. Ans: ", Mark::None},
                            {trimText(numberToText(loop.question.totalAnswers())), Mark::NextZone},
                            {"Working On: ", Mark::None},
                            {static_cast<std::int16_t>(a), Mark::LineEnd}});
        if (a > loop.answersScanned) return;
        for (std::int64_t r = 1; r <= loop.voteCount; ++r) {
            console.setCursor(4, 1);
            // The record number is a 32-bit item because a file can hold more than 32767 records,
            // as the 70000 below do.
            writeLine(console, {{"Fixing User Record: ", Mark::None}, {static_cast<std::int32_t>(r), Mark::LineEnd}});
        }
    }
}

// Rows 2 to 4 hold older, longer text, as a previous step might leave them.
void scribble(Console& console) {
    for (int r = 2; r <= 4; ++r) {
        console.setCursor(r, 1);
        writeLine(console, {{std::string(79, '#'), Mark::LineEnd}});
    }
}

void expectSameScreen(const Console& actual, const Console& door, const std::string& when) {
    for (int r = 1; r <= Console::kRows; ++r) EXPECT_EQ(actual.row(r), door.row(r)) << when << ", row " << r;
    EXPECT_EQ(actual.cursorRow(), door.cursorRow()) << when;
    EXPECT_EQ(actual.cursorColumn(), door.cursorColumn()) << when;
}

struct BoardQuestion {
    std::string date;
    std::int32_t totalAnswers;
    std::int64_t voteRecords;  // -1: no answers file
};

TEST(TallyProgress, WorkedExampleRows) {
    TestBoard board;
    board.putQuestions({TestBoard::question("Q?", "031596", 3, 1)});
    board.putAnswers(1, std::vector<std::int16_t>(12, 1));
    board.putMenu(1, {"Monday", "Wednesday", "Friday"});
    tallyQuestion(board.ctx, "1");
    // "Working On Que: 1" fills 17 columns and the next print zone starts at column 29, hence the
    // 11 blanks.
    EXPECT_EQ(board.console.row(2), row("Working On Que: 1" + std::string(11, ' ') + "Date Entered: 031596"));
    EXPECT_EQ(board.console.row(3), row("Total Num. Ans: 3" + std::string(11, ' ') + "Working On:  3 "));
    EXPECT_EQ(board.console.row(4), row("Fixing User Record:  12 "));
    EXPECT_EQ(board.console.cursorRow(), 5);
    EXPECT_EQ(board.console.cursorColumn(), 1);
}

TEST(TallyProgress, ScreenAfterEachQuestionIsTheDoorLoops) {
    const BoardQuestion questions[] = {
        {"031596", 3, 70000},  // more than one scan block
        {" 12 ", 2, 5},        // shorter lines over longer ones
        {"123456", 1, -1},     // no records: row 4 keeps the last question's
        {"999999", 0, 4},      // no answers: nothing shown at all
        {"010101", 12, 3},
    };
    TestBoard board;
    std::vector<QuestionRecord> records;
    for (const auto& q : questions) records.push_back(TestBoard::question("Q?", q.date, q.totalAnswers, 1));
    board.putQuestions(records);
    for (int n = 1; n <= static_cast<int>(std::size(questions)); ++n) {
        const BoardQuestion& q = questions[n - 1];
        if (q.voteRecords >= 0) {
            std::vector<std::int16_t> votes(static_cast<std::size_t>(q.voteRecords));
            for (std::size_t i = 0; i < votes.size(); ++i) votes[i] = static_cast<std::int16_t>(i % 4);
            board.putAnswers(n, votes);
        }
        board.putMenu(n, std::vector<std::string>(static_cast<std::size_t>(q.totalAnswers), "answer"));
    }
    // Both consoles are kept through all five questions, so each question starts from what the one
    // before left on the screen.
    Console door;
    scribble(door);
    scribble(board.console);
    for (int n = 1; n <= static_cast<int>(std::size(questions)); ++n) {
        const BoardQuestion& q = questions[n - 1];
        tallyQuestion(board.ctx, std::to_string(n));
        // A missing answers file (-1) becomes 0 records for the reference loop, which then leaves
        // row 4 alone.
        runDoorLoop(door, {std::to_string(n), records[static_cast<std::size_t>(n - 1)],
                           std::max<std::int64_t>(q.voteRecords, 0), q.totalAnswers, q.totalAnswers});
        expectSameScreen(board.console, door, "after question " + std::to_string(n));
    }
}

// A line is not written again only while its row still holds what its last
// write left: rows changed between the answers are put right as a fresh
// write would.
TEST(TallyProgress, RowsChangedBetweenAnswersAreWrittenAgain) {
    const QuestionRecord question = TestBoard::question("Q?", "031596", 12, 1);
    // Before some answers, a row of the progress is written over somewhere;
    // the answer line's own number widens from answer 10 on.
    const struct {
        std::int16_t answer;
        int row;
        int column;
        std::string text;
    } changes[] = {
        {2, 2, 30, "x"},  {3, 4, 1, std::string(60, '#')},  {5, 3, 5, "y"}, {7, 3, 60, "z"},
        {9, 3, 41, "__"}, {11, 3, 1, std::string(70, '=')},
    };
    Console kept;
    Console fresh;
    TallyProgress progress(kept, "1", question);
    for (std::int16_t answer = 1; answer <= 12; ++answer) {
        for (const auto& change : changes) {
            if (change.answer != answer) continue;
            for (Console* console : {&kept, &fresh}) {
                console->setCursor(change.row, change.column);
                writeLine(*console, {{change.text, Mark::None}});
            }
        }
        progress.showAnswer(answer);
        progress.showRecord(12);
        // Fresh lines each time: every write made in full.
        TallyProgress(fresh, "1", question).showAnswer(answer);
        TallyProgress(fresh, "1", question).showRecord(12);
        expectSameScreen(kept, fresh, "answer " + std::to_string(answer));
    }
}

struct StopCase {
    const char* name;
    std::vector<std::string> menu;
    int answersStarted;
    int answersScanned;
};

TEST(TallyProgress, ScreenWhereTheRunStopsIsTheDoorLoops) {
    // The rows for an answer appear before its menu text is read. A two-line menu therefore stops
    // the run with answer 3 on the screen but only two scans done.
    const StopCase cases[] = {
        {"no answer menu", {}, 1, 0},
        {"answer menu a line short", {"Monday", "Wednesday"}, 3, 2},
    };
    for (const auto& c : cases) {
        TestBoard board;
        const QuestionRecord question = TestBoard::question("Q?", "031596", 3, 1);
        board.putQuestions({question});
        board.putAnswers(1, {1, 0, 2, 1, 0, 0, 3, 1, 0, 2, 1, 0});
        // An empty list means that the menu file does not exist at all, not that it is empty.
        if (!c.menu.empty()) board.putMenu(1, c.menu);
        EXPECT_THROW(tallyQuestion(board.ctx, "1"), RunError) << c.name;
        Console door;
        runDoorLoop(door, {"1", question, 12, c.answersStarted, c.answersScanned});
        expectSameScreen(board.console, door, c.name);
    }
}

}  // namespace
}  // namespace kwz
