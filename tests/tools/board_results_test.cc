/*
 * Lets the tally write its files on a made-up board, then checks that reading those files back
 * gives the same figures the tally reported to its observer. Later tests change the board after
 * the tally, by new questions, a half-written display or a newer file time, to see what the reader
 * leaves out, marks as uncounted or dates. A directory with no board in it has to raise an error
 * instead of giving an empty list.
 */
#include "tools/board_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/run_error.h"
#include "results/display_bytes.h"
#include "results/tally.h"
#include "support/board_maker.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::TestBoard;

// Converts each summary during the callback into the type the reader returns, so that reported and
// read questions can be compared with ==. They stay in the order tallied.
class Summaries : public RunObserver {
public:
    void onQuestionTallied(const TallySummary& summary) override { questions.push_back(pollQuestionFrom(summary)); }
    std::vector<PollQuestion> questions;
};

// A board the tally has just been over: the door's example, a question
// without answers, texts too long for the display and full of markup and
// box-drawing bytes, more votes than fit the display's count field.
struct TalliedBoard : TestBoard {
    TalliedBoard() {
        put("syspaths.cfg", test::pathsFile("DATA", "MENUS"));
        // A question's last argument is its author's place in this list, counted from 1: 7 is TEST
        // CALLER, 3 the name with markup, and 99 lies beyond the seven entries. The empty names
        // still take up a place.
        putUsers({"NOBODY", "SYSOP", "<b>Bold & \"Brave\"</b>", "", "", "", "TEST CALLER"});
        putQuestions({question("Which evening suits the weekly chat best?", "031596", 3, 7),
                      question("Nothing to choose from", "010197", 0, 2),
                      question("  <script>alert(1)</script> \xc9\xcd\xbb  ", "123199", 2, 3),
                      question("Landslide", "020202", 2, 99)});
        // Twelve slots: four 1s, two 2s, one 3 and five 0s, which stand for not voted. With seven
        // users the five come to 5 / 7 = 71.4%, and the answers to 57.1%, 28.6% and 14.3%.
        putAnswers(1, {1, 0, 2, 1, 0, 0, 3, 1, 0, 2, 1, 0});
        putMenu(1, {"Monday", "Wednesday", "Friday"});
        putAnswers(3, {1, 2, 2, 0});
        putMenu(3, {std::string(70, 'x'), "\xba \003C red & <i>"});
        putAnswers(4, std::vector<std::int16_t>(100001, 1));
        putMenu(4, {"Yes", "No"});
    }

    std::vector<PollQuestion> tallyAll() {
        Summaries summaries;
        // A second context with its own observer, but on the same files and directories as ctx, so
        // what the tally writes here is what readBoardResults(board.ctx) finds. Tallying 1 to 4 in
        // order lets the test compare by index.
        RunContext tallying(files, console, summaries);
        tallying.dataDir = ctx.dataDir;
        tallying.menuDir = ctx.menuDir;
        for (int n = 1; n <= 4; ++n) tallyQuestion(tallying, std::to_string(n));
        return summaries.questions;
    }
};

TEST(BoardResults, TheFilesTheTallyWroteReadBackAsTheFiguresItReported) {
    TalliedBoard board;
    const std::vector<PollQuestion> reported = board.tallyAll();
    const std::vector<PollQuestion> read = readBoardResults(board.ctx);
    ASSERT_EQ(read.size(), 4u);
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], reported[i]) << "question " << i + 1;

    EXPECT_EQ(read[0].author, "TEST CALLER");
    EXPECT_EQ(read[0].notVoted, (PollQuestion::NotVoted{5, "71.4"})) << "of the 7 users";
    EXPECT_EQ(read[0].answers,
              (std::vector<PollAnswer>{{"Monday", 4, "57.1"}, {"Wednesday", 2, "28.6"}, {"Friday", 1, "14.3"}}));
    EXPECT_FALSE(read[1].notVoted) << "no answers, no not-voted line";
    EXPECT_TRUE(read[1].answers.empty());
    // The question was stored with two blanks at either end; they are gone in what is read, while
    // the markup and the box-drawing bytes stay as they were.
    EXPECT_EQ(read[2].text, "<script>alert(1)</script> \xc9\xcd\xbb");
    EXPECT_EQ(read[2].author, "<b>Bold & \"Brave\"</b>");
    EXPECT_EQ(read[2].answers[0].text, std::string(58, 'x')) << "as much as the door's display shows";
    EXPECT_EQ(read[2].answers[1].text, "\xba \003C red & <i>");
    EXPECT_EQ(read[3].answers[0].votes, 100001) << "from the vote-count file: the display's field overflows";
    EXPECT_EQ(read[3].author, "") << "a user beyond the user file";
}

TEST(BoardResults, QuestionsMarkedDeletedAreLeftOutAndOnesNotYetCountedHaveNoFigures) {
    TalliedBoard board;
    board.tallyAll();
    // Replaces the question file but leaves the tally's displays in place. Question 3 now reads
    // \"Kept\" although its display still holds the old text, which shows that the text comes from
    // the question file.
    board.putQuestions({TestBoard::question("Which evening suits the weekly chat best?", "031596", 3, 7),
                        TestBoard::question("Gone", "      ", 0, 2), TestBoard::question("Kept", "123199", 2, 3),
                        TestBoard::question("Landslide", "020202", 2, 99),
                        TestBoard::question("Added this afternoon", "122026", 2, 1),
                        TestBoard::question("Its run stopped at the header", "122026", 2, 1)});
    board.put("MENUS/KWZR6.MNU", test::crlfLines({test::colour('1') + "Date of question:", "q", "[q]", ""}));
    const auto read = readBoardResults(board.ctx);
    // Six questions less the one with a blank date. Those left keep their own numbers, 1, 3, 4, 5
    // and 6, so index and number drift apart after the gap.
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0].number, 1);
    EXPECT_EQ(read[1].number, 3);
    EXPECT_EQ(read[1].text, "Kept");
    EXPECT_EQ(read[3].number, 5);
    EXPECT_FALSE(read[3].hasResults) << "no display yet";
    EXPECT_TRUE(read[3].answers.empty());
    EXPECT_EQ(read[4].number, 6);
    EXPECT_FALSE(read[4].hasResults) << "a display that shows none of its two answers";
    EXPECT_TRUE(read[1].hasResults);
}

TEST(BoardResults, ABoardWithoutAQuestionFileHasNoQuestionsAndReadingChangesNothing) {
    TestBoard board;
    board.put("syspaths.cfg", test::pathsFile("DATA", "MENUS"));
    EXPECT_TRUE(readBoardResults(board.ctx).empty());
    EXPECT_FALSE(board.has("DATA/KWZVOTE.QTN"));
}

TEST(BoardResults, WhereNoBoardIsItSaysSoInsteadOfGivingNoQuestions) {
    struct Case {
        const char* what;
        const char* pathsFile;  // nullptr: none
        const char* questionFile;
        bool isABoard;
    };
    const Case cases[] = {
        {"neither syspaths.cfg nor KWZVOTE.QTN", nullptr, nullptr, false},
        {"a board in the working directory, without syspaths.cfg", nullptr, "KWZVOTE.QTN", true},
        {"syspaths.cfg and a board of no questions yet", "syspaths.cfg", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestBoard board;
        if (c.pathsFile) board.put(c.pathsFile, test::pathsFile("", ""));
        if (c.questionFile) board.put(c.questionFile, "");
        if (c.isABoard) {
            EXPECT_TRUE(readBoardResults(board.ctx).empty());
            continue;
        }
        try {
            readBoardResults(board.ctx);
            // Reached when nothing was thrown; without it the case would pass silently.
            ADD_FAILURE() << "no error";
        } catch (const RunError& error) {
            EXPECT_EQ(error.code(), 53);
            EXPECT_NE(error.detail().find("neither syspaths.cfg nor KWZVOTE.QTN is there"), std::string::npos)
                << error.detail();
        }
    }
}

TEST(BoardResults, TheResultsWereCountedWhenTheNewestDisplayWasWritten) {
    using namespace std::chrono;
    const system_clock::time_point early = sys_days{year{2024} / 3 / 14} + hours{4};
    const system_clock::time_point late = early + hours{24};
    system_clock::time_point now = early;
    TalliedBoard board;
    // The clock reads now through a reference, so assigning to now changes the time given to files
    // written afterwards.
    board.fs.setWallClock([&] { return now; });
    board.tallyAll();  // every display at `early`
    now = late;
    // The same bytes again, only written a day later: one newer display is enough to move the time
    // for the whole board. KWZR9 is an hour newer still, but as no question has that number it
    // must not count, or the answer would be late plus an hour.
    board.put("MENUS/KWZR3.MNU", board.get("MENUS/KWZR3.MNU"));
    now = late + hours{1};
    board.put("MENUS/KWZR9.MNU", "no question has number 9");
    const auto questions = readBoardResults(board.ctx);
    EXPECT_EQ(whenResultsWereCounted(board.ctx, questions), late);

    std::vector<PollQuestion> uncounted = questions;
    for (auto& question : uncounted) question.hasResults = false;
    EXPECT_EQ(whenResultsWereCounted(board.ctx, uncounted), std::nullopt);
}

}  // namespace
}  // namespace kwz
