/*
 * Runs the tally of one question on an in-memory board and compares the stored display, the
 * vote-count file and the summary handed to the observer with expected bytes and figures. Each
 * test fills a board with questions, votes, menus and users, then runs the tally, usually through
 * a helper that turns a RunError into an end code and closes all channels. That close has to come
 * before files are read back, because display text can still be waiting in a channel's block. The
 * expected display is built from pieces in the order it is written, so a run that stops early can
 * be compared with a prefix of it.
 */
#include "results/tally.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "format/error_codes.h"
#include "format/number_text.h"
#include "format/run_error.h"
#include "questions/question_store.h"
#include "results/display_bytes.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::colour;
using test::countRecords;
using test::crlfLines;
using test::spaces;
using test::TestBoard;

// Keeps what the tally reports, in order of arrival. The warning's code is dropped, so tests
// compare warnings by text alone. An empty tallied list after a run means it ended before the
// question was reported.
struct RecordingObserver : RunObserver {
    void onQuestionTallied(const TallySummary& summary) override { tallied.push_back(summary); }
    void onWarning(std::string_view /*code*/, std::string_view text) override { warnings.emplace_back(text); }
    std::vector<TallySummary> tallied;
    std::vector<std::string> warnings;
};

// Names count from 1 like the user records, so record n holds "CALLER n" and index n - 1 of the
// list. A count of 0 gives an empty list.
std::vector<std::string> userNames(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("CALLER " + std::to_string(i));
    return names;
}

const std::string kExampleText = "Which evening suits the weekly chat best?";

// A test board whose context reports to a recording observer.
struct TallyBoard {
    // The board is built from the given home. Tests whose outcome should not depend on the home
    // loop over test::kBoardHomes, and the others take the first one.
    explicit TallyBoard(const test::BoardHome& home = test::kBoardHomes[0]) : board(home) {}

    // Question 3 of three, with the answers, menu and users of the door's worked example.
    void putWorkedExample() {
        board.putQuestions({TestBoard::question("First?", "010196", 2, 1),
                            TestBoard::question("Second?", "020196", 2, 1),
                            TestBoard::question(kExampleText, "031596", 3, 7)});
        // Twelve records: five are 0 (not voted), four name answer 1, two name answer 2 and one
        // names answer 3. With 20 users that makes 5 / 20 = 25.0% not voted, while the answers
        // share the 7 votes cast: 57.1%, 28.6% and 14.3%.
        board.putAnswers(3, {1, 0, 2, 1, 0, 0, 3, 1, 0, 2, 1, 0});
        board.putMenu(3, {"Monday", "Wednesday", "Friday"});
        auto names = userNames(20);
        // Index 6 is user record 7, the number question 3 carries as its author. The distinct name
        // shows a lookup that is off by one.
        names[6] = "TEST CALLER";
        board.putUsers(names);
    }

    // The code the run ends with, 0 when the tally completes. Like the
    // driver, closes every channel afterwards so that written text is stored.
    int tallyEndCode(const std::string& numberText) {
        int endCode = 0;
        try {
            tallyQuestion(ctx, numberText);
        } catch (const RunError& error) {
            endCode = error.code();
        }
        // The close has its own try because storing the waiting text can fail as well. A failure
        // here must not replace the code of the error that ended the tally, but after a completed
        // tally it is thrown on, so no test takes it for a success.
        try {
            board.files.closeAllChannels();
        } catch (const RunError&) {
            if (endCode == 0) throw;  // after a fatal error, only a note beside it
        }
        return endCode;
    }

    // Members are initialised in the order declared, and ctx comes from a call on board that is
    // given observer. Both must therefore stay above it.
    TestBoard board;
    RecordingObserver observer;
    RunContext& ctx = board.listenWith(observer);
};

// The author field is 40 bytes wide: the 11 of "TEST CALLER" and 29 spaces. It ends its line with
// no colour code after it.
std::string workedExampleHeader() {
    return crlfLines({
        colour('1') + "Date of question:" + colour('9') + "031596" + "   " + colour('1') +
            "Entered By:  " + colour('9') + "TEST CALLER" + spaces(29),
        colour('1') + "Question:" + colour('0'),
        colour('1') + "[" + colour('9') + kExampleText + colour('1') + "]" + colour('0'),
        "",
    });
}

std::string workedExampleNotVotedLines() {
    return crlfLines({
        colour('B') + "    5" + " " + colour('2') + " 25.0" + " " + "%     Has Not Voted!" + colour('0') + spaces(34),
        test::ruleLine(),
    });
}

// Each answer text is padded to 58 columns before the last colour code, as in "Wednesday" (9) and
// 49 spaces.
std::vector<std::string> workedExampleAnswerLines() {
    return {
        colour('B') + "    4" + " " + colour('2') + " 57.1" + " " + "%Monday" + spaces(52) + colour('0'),
        colour('B') + "    2" + " " + colour('2') + " 28.6" + " " + "%Wednesday" + spaces(49) + colour('0'),
        colour('B') + "    1" + " " + colour('2') + " 14.3" + " " + "%Friday" + spaces(52) + colour('0'),
    };
}

// The display of a run that got as far as the given number of answer lines, from 0 to 3. More than
// 3 would step past the end of the list.
std::string workedExampleDisplay(std::size_t answerLines) {
    const auto answers = workedExampleAnswerLines();
    return workedExampleHeader() + workedExampleNotVotedLines() +
           crlfLines({answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(answerLines)});
}

TEST(TallyQuestion, WorkedExampleByteForByte) {
    for (const auto& home : test::kBoardHomes) {
        SCOPED_TRACE(home.name);
        TallyBoard t(home);
        t.putWorkedExample();
        const auto before = t.board.filesByName();
        ASSERT_EQ(t.tallyEndCode("3"), 0);
        // Starting from the files as they were and changing just three entries also checks that
        // the tally leaves its input files alone and creates nothing else.
        auto expected = before;
        expected["/board/MENUS/KWZR3.MNU"] = workedExampleDisplay(3);
        expected["/board/DATA/KWZR3.RND"] = countRecords({4, 2, 1});
        expected["/board/DATA/KWZVUSER.DAT"] = "";
        EXPECT_EQ(t.board.filesByName(), expected);
        EXPECT_EQ(t.ctx.questionCount, 3);
        ASSERT_EQ(t.observer.tallied.size(), 1u);
    }
    TallyBoard t;
    t.putWorkedExample();
    ASSERT_EQ(t.tallyEndCode("3"), 0);
    ASSERT_EQ(t.observer.tallied.size(), 1u);
    const TallySummary& summary = t.observer.tallied[0];
    EXPECT_EQ(summary.number, 3);
    EXPECT_EQ(summary.dateEntered, "031596");
    EXPECT_EQ(summary.authorName, "TEST CALLER" + spaces(29));
    EXPECT_EQ(summary.questionText, kExampleText);
    EXPECT_EQ(summary.notVotedCount, 5);
    EXPECT_EQ(summary.notVotedPercent, 25.0f);
    EXPECT_EQ(summary.voteRecords, 12);
    EXPECT_EQ(summary.userCount, 20);
    ASSERT_EQ(summary.answers.size(), 3u);
    EXPECT_EQ(summary.answers[1].text, "Wednesday");
    EXPECT_EQ(summary.answers[1].votes, 2);
    // The same division in double, narrowed to float afterwards, so the exact comparison holds.
    // Dividing in float could round differently in the last bit.
    EXPECT_EQ(summary.answers[1].percent, static_cast<float>(200.0 / 7.0));
}

// The second run meets the display and the counts of the first, so appended text or added counts
// would show as a difference.
TEST(TallyQuestion, ASecondRunOverUnchangedFilesWritesTheSameBytes) {
    TallyBoard t;
    t.putWorkedExample();
    ASSERT_EQ(t.tallyEndCode("3"), 0);
    const auto afterFirst = t.board.fs.files();
    ASSERT_EQ(t.tallyEndCode("3"), 0);
    EXPECT_EQ(t.board.fs.files(), afterFirst);
}

// Calls tallyQuestion directly, since tallyEndCode closes all channels itself and would hide one
// that was left open.
TEST(TallyQuestion, EveryChannelIsClosedAfterwards) {
    TallyBoard t;
    t.putWorkedExample();
    // Channels the compaction may have left bound are closed and reopened.
    t.board.files.openRecord(questionTempFileName(t.ctx), kQuestionTempChannel, 173, Access::Default);
    openQuestionStore(t.ctx);
    tallyQuestion(t.ctx, "3");
    for (Channel channel : {kUserFileChannel, kQuestionChannel, kAnswersChannel, kAnswerMenuChannel,
                            kResultsScreenChannel, kVoteCountChannel, kUserVoteChannel}) {
        EXPECT_FALSE(t.board.files.isOpen(channel)) << "channel " << channel;
    }
}

TEST(TallyQuestion, AnAnswersFileOpenOnlyForReadingIsStillCounted) {
    TallyBoard t;
    t.putWorkedExample();
    // Read and write, then write only, are refused: the default access settles for reading.
    t.board.fs.injectFault({FsOp::Open, "KWZVANSR.3", EACCES, 0, 2});
    ASSERT_EQ(t.tallyEndCode("3"), 0);
    EXPECT_EQ(t.board.get("MENUS/KWZR3.MNU"), workedExampleDisplay(3));
    EXPECT_EQ(t.board.get("DATA/KWZR3.RND"), countRecords({4, 2, 1}));
}

// The board now holds a single question, so it is number 1 and the menu stored for question 3 does
// not apply. With no answers, the not-voted line and the rule are left out too, although the count
// file and an empty answers file are still created.
TEST(TallyQuestion, QuestionWithoutAnswersWritesOnlyTheHeader) {
    TallyBoard t;
    t.putWorkedExample();
    t.board.putQuestions({TestBoard::question(kExampleText, "031596", 0, 7)});
    ASSERT_EQ(t.tallyEndCode("1"), 0);  // there is no KWZV1.MNU, and none is needed
    EXPECT_EQ(t.board.get("MENUS/KWZR1.MNU"), workedExampleHeader());
    EXPECT_EQ(t.board.get("DATA/KWZR1.RND"), "");
    EXPECT_TRUE(t.board.has("DATA/KWZVANSR.1"));
}

TEST(TallyQuestion, MissingAnswersAndUserFilesAreCreatedEmpty) {
    TallyBoard t;
    t.board.putQuestions({TestBoard::question("Tea or coffee?", "061296", 2, 1)});
    t.board.putMenu(1, {"Tea", "Coffee"});
    ASSERT_EQ(t.tallyEndCode("1"), 0);
    EXPECT_EQ(t.board.get("DATA/KWZVANSR.1"), "");
    EXPECT_EQ(t.board.get("DATA/USERFILE.DAT"), "");
    // Every author blank and no user counted: the sysop hears of it, once a night.
    ASSERT_EQ(t.tallyEndCode("1"), 0);
    // One warning after two runs, as the second finds the empty file that the first created. The
    // text gives the DOS path, while the board is read by its own path.
    EXPECT_EQ(t.observer.warnings,
              (std::vector<std::string>{"C:\\BOARD\\DATA\\USERFILE.DAT was missing: created it empty, so the results "
                                        "show no author's name and count no user (every not-voted figure is 0.0%)"}));
    // The three figure lines share this start because all their counts are 0. A share of no users
    // or of no votes is shown as 0.0 and not divided.
    const std::string noVotes = colour('B') + "    0" + " " + colour('2') + "  0.0" + " ";
    EXPECT_EQ(t.board.get("MENUS/KWZR1.MNU"),
              crlfLines({
                  colour('1') + "Date of question:" + colour('9') + "061296" + "   " + colour('1') +
                      "Entered By:  " + colour('9') + std::string(40, '\0'),
                  colour('1') + "Question:" + colour('0'),
                  colour('1') + "[" + colour('9') + "Tea or coffee?" + colour('1') + "]" + colour('0'),
                  "",
                  noVotes + "%     Has Not Voted!" + colour('0') + spaces(34),
                  test::ruleLine(),
                  noVotes + "%Tea" + spaces(55) + colour('0'),
                  noVotes + "%Coffee" + spaces(52) + colour('0'),
              }));
    // Answers without votes still get their records, here two zeros.
    EXPECT_EQ(t.board.get("DATA/KWZR1.RND"), countRecords({0, 0}));
}

struct AuthorCase {
    const char* name;
    std::int32_t enteredBy;
    std::string authorName;
};

TEST(TallyQuestion, AuthorNameIsTheUsersFirstFortyBytesOrZeros) {
    // An author number past the end is no error: the name becomes 40 zero bytes, not spaces. The
    // largest number, at 1048 bytes a record, gives a position far beyond 32 bits, so it also
    // checks that the offset does not wrap round to an existing user.
    const AuthorCase cases[] = {
        {"last user", 20, "CALLER 20" + spaces(31)},
        {"past the end of the user file", 21, std::string(40, '\0')},
        {"largest record number", 2147483647, std::string(40, '\0')},
    };
    for (const auto& c : cases) {
        TallyBoard t;
        t.board.putUsers(userNames(20));
        t.board.putMenu(1, {"Yes"});
        t.board.putQuestions({TestBoard::question("Q?", "010196", 1, c.enteredBy)});
        ASSERT_EQ(t.tallyEndCode("1"), 0) << c.name;
        const std::string display = t.board.get("MENUS/KWZR1.MNU");
        const std::string firstLine = display.substr(0, display.find("\r\n"));
        // The name is taken from the end of the line, which works because nothing follows the 40
        // bytes.
        EXPECT_EQ(firstLine.substr(firstLine.size() - 40), c.authorName) << c.name;
        // Reading past the end must not lengthen the user file: it keeps its 20 records of 1048
        // bytes.
        EXPECT_EQ(t.board.get("DATA/USERFILE.DAT").size(), 20u * 1048u) << c.name;
    }
}

struct FigureCase {
    const char* name;
    std::vector<std::int16_t> votes;
    int users;
    std::vector<std::string> menu;  // the question has two answers; later lines are never read
    std::int32_t notVotedCount;
    float notVotedPercent;
    std::vector<std::int32_t> answerVotes;
    std::vector<float> answerPercents;
};

TEST(TallyQuestion, FiguresOfEachAnswer) {
    // Not-voted is the number of zeros over the number of users, so three empty slots and 2 users
    // give 150%. An answer's share is over all nonzero votes, even those that name no answer: {7,
    // 1, 1, 2, -3} has five, so answer 1 gets 2 / 5 = 40% and answer 2 gets 1 / 5 = 20%.
    const FigureCase cases[] = {
        {"no users", {0, 0, 1}, 0, {"A", "B"}, 2, 0.0f, {1, 0}, {100.0f, 0.0f}},
        {"more empty slots than users", {0, 0, 0}, 2, {"A", "B"}, 3, 150.0f, {0, 0}, {0.0f, 0.0f}},
        {"votes naming no answer still divide", {7, 1, 1, 2, -3}, 10, {"A", "B", "C"}, 0, 0.0f, {2, 1}, {40.0f, 20.0f}},
        {"thirds",
         {1, 2, 2, 0},
         3,
         {"A", "B"},
         1,
         static_cast<float>(100.0 / 3.0),
         {1, 2},
         {static_cast<float>(100.0 / 3.0), static_cast<float>(200.0 / 3.0)}},
    };
    for (const auto& home : test::kBoardHomes) {
        SCOPED_TRACE(home.name);
        for (const auto& c : cases) {
            TallyBoard t(home);
            t.board.putQuestions({TestBoard::question("Q?", "010196", 2, 1)});
            t.board.putAnswers(1, c.votes);
            t.board.putMenu(1, c.menu);
            t.board.putUsers(userNames(c.users));
            ASSERT_EQ(t.tallyEndCode("1"), 0) << c.name;
            ASSERT_EQ(t.observer.tallied.size(), 1u) << c.name;
            const TallySummary& summary = t.observer.tallied[0];
            EXPECT_EQ(summary.notVotedCount, c.notVotedCount) << c.name;
            EXPECT_EQ(summary.notVotedPercent, c.notVotedPercent) << c.name;
            ASSERT_EQ(summary.answers.size(), 2u) << c.name;
            for (std::size_t a = 0; a < 2; ++a) {
                EXPECT_EQ(summary.answers[a].text, c.menu[a]) << c.name;
                EXPECT_EQ(summary.answers[a].votes, c.answerVotes[a]) << c.name;
                EXPECT_EQ(summary.answers[a].percent, c.answerPercents[a]) << c.name;
            }
            EXPECT_EQ(t.board.get("DATA/KWZR1.RND"), countRecords(c.answerVotes)) << c.name;
        }
    }
}

// In the two file fields, "" stands for a file that was created but holds nothing, and "<missing>"
// for one that was never created. The difference shows how far the run got.
struct FailureCase {
    const char* name;
    std::function<void(TestBoard&)> spoil;
    int endCode;
    std::string display;     // KWZR3.MNU once the run has ended
    std::string voteCounts;  // KWZR3.RND
};

// Adds up the sizes of all stored files, so a space limit of this sum plus n leaves room for n
// more bytes.
std::uint64_t bytesOnBoard(TestBoard& b) {
    std::uint64_t used = 0;
    for (const auto& [path, bytes] : b.fs.files()) used += bytes.size();
    return used;
}

TEST(TallyQuestion, FailuresThatEndTheRun) {
    const auto enteredBy = [](std::int32_t value) {
        // The value is captured by copy because the returned function is called later, from the
        // case table.
        return [value](TestBoard& b) {
            b.putQuestions({TestBoard::question("First?", "010196", 2, 1),
                            TestBoard::question("Second?", "020196", 2, 1),
                            TestBoard::question(kExampleText, "031596", 3, value)});
        };
    };
    // The expected files pin the order of work. The header is written before the menu is opened,
    // and the not-voted lines after it. For each answer the menu line is read first, then its
    // count is stored, then its display line is written. A failure at the second count therefore
    // leaves one answer line and one new count.
    const FailureCase cases[] = {
        {"answer menu missing", [](TestBoard& b) { EXPECT_EQ(b.fs.remove("/board/MENUS/KWZV3.MNU"), 0); },
         code::kBadChannel, workedExampleHeader(), ""},
        {"answer menu a line short",
         [](TestBoard& b) {
             b.putMenu(3, {"Monday", "Wednesday"});
         },
         code::kInputPastEnd, workedExampleDisplay(2), countRecords({4, 2})},
        {"entered by record 0", enteredBy(0), code::kBadRecordNumber, "", ""},
        {"entered by a negative record", enteredBy(-1), code::kBadRecordNumber, "", ""},
        {"user file read-only",
         [](TestBoard& b) {
             b.fs.injectFault({FsOp::Open, "USERFILE", EACCES});
         },
         code::kPathAccessError, "", "<missing>"},
        {"user file locked by another program",
         [](TestBoard& b) {
             b.fs.injectFault({FsOp::Open, "USERFILE", EBUSY});
         },
         code::kPermissionDenied, "", "<missing>"},
        {"disk full at the second vote count",
         [](TestBoard& b) {
             // Last night's display is longer than tonight's: only the vote counts need room.
             b.put("MENUS/KWZR3.MNU", std::string(1000, 'o'));
             // Measured after the old display is stored, so its 1000 bytes are part of the limit.
             // The 4 spare bytes hold exactly one count, and the second one fails.
             b.fs.setSpaceLimit(bytesOnBoard(b) + 4);
         },
         code::kDiskFull, workedExampleDisplay(1), countRecords({4})},
        {"the first vote count refused",
         [](TestBoard& b) {
             b.fs.injectFault({FsOp::Write, "KWZR3.RND", EIO});
         },
         code::kPathAccessError, workedExampleDisplay(0), ""},
        {"a write error at the second vote count of a file left from before",
         [](TestBoard& b) {
             b.put("DATA/KWZR3.RND", countRecords({9, 9, 9, 9}));
             // The 1 lets the first write through and refuses the second. The old file is not
             // emptied beforehand, so its records stay until they are overwritten: {9, 9, 9, 9}
             // becomes {4, 9, 9, 9}.
             b.fs.injectFault({FsOp::Write, "KWZR3.RND", ENOSPC, 1});
         },
         code::kDiskFull, workedExampleDisplay(1), countRecords({4, 9, 9, 9})},
        {"answer menu a line short, a vote-count file left from before",
         [](TestBoard& b) {
             b.put("DATA/KWZR3.RND", countRecords({9, 9, 9, 9}));
             b.putMenu(3, {"Monday", "Wednesday"});
         },
         code::kInputPastEnd, workedExampleDisplay(2), countRecords({4, 2, 9, 9})},
    };
    for (const auto& c : cases) {
        TallyBoard t;
        t.putWorkedExample();
        // Spoiling comes after the worked example is in place, so a case can replace or remove
        // parts of it.
        c.spoil(t.board);
        EXPECT_EQ(t.tallyEndCode("3"), c.endCode) << c.name;
        EXPECT_EQ(t.board.get("MENUS/KWZR3.MNU"), c.display) << c.name;
        EXPECT_EQ(t.board.get("DATA/KWZR3.RND"), c.voteCounts) << c.name;
        EXPECT_TRUE(t.observer.tallied.empty()) << c.name;
    }
}

// The worked example with six answers: its display is 784 bytes, and its
// first 512-byte block fills in the line of answer 3.
void putSixAnswers(TallyBoard& t) {
    // The votes stay those of the worked example, so answers 4 to 6 have none and their counts are
    // 0.
    t.putWorkedExample();
    t.board.putQuestions({TestBoard::question("First?", "010196", 2, 1), TestBoard::question("Second?", "020196", 2, 1),
                          TestBoard::question(kExampleText, "031596", 6, 7)});
    t.board.putMenu(3, {"Monday", "Wednesday", "Friday", "Saturday", "Sunday", "Never"});
}

// A display block that cannot be stored ends the question at the answer
// whose line filled it: the vote-count file keeps the records written up
// to that answer, and the close stores the block once more.
TEST(TallyQuestion, ADisplayBlockThatCannotBeStoredEndsTheQuestionAtItsAnswer) {
    TallyBoard whole;
    putSixAnswers(whole);
    ASSERT_EQ(whole.tallyEndCode("3"), 0);
    const std::string display = whole.board.get("MENUS/KWZR3.MNU");
    // The cases below cut the display at 512 and 600 bytes. If its length changed, those cuts
    // would fall elsewhere, so the test stops here.
    ASSERT_EQ(display.size(), 784u);

    struct Case {
        const char* name;
        MemoryFileSystem::BadSpot spot;
        int endCode;
        std::string display;
        std::string voteCounts;
    };
    // A block refused once is stored by the later close, giving 512 bytes, but the question has
    // already ended at answer 3. Refused for good, it fails at the close too and the first error's
    // code stands. In the last case all six counts are stored before the final 272 bytes are
    // written; 88 of them fit before byte 600, and the short write is reported as a full disk
    // although the host error is EIO.
    const Case cases[] = {
        {"the first block refused once",
         {"KWZR3.MNU", 0, EIO, 1},
         code::kPathAccessError,
         display.substr(0, 512),
         countRecords({4, 2, 1})},
        {"the first block refused for good",
         {"KWZR3.MNU", 0, EIO, -1},
         code::kPathAccessError,
         "",
         countRecords({4, 2, 1})},
        {"the last part short at the close",
         {"KWZR3.MNU", 600, EIO, -1},
         code::kDiskFull,
         display.substr(0, 600),
         countRecords({4, 2, 1, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        TallyBoard t;
        putSixAnswers(t);
        t.board.fs.injectBadSpot(c.spot);
        EXPECT_EQ(t.tallyEndCode("3"), c.endCode) << c.name;
        EXPECT_EQ(t.board.get("MENUS/KWZR3.MNU"), c.display) << c.name;
        EXPECT_EQ(t.board.get("DATA/KWZR3.RND"), c.voteCounts) << c.name;
        EXPECT_TRUE(t.observer.tallied.empty()) << c.name;
    }
}

TEST(TallyQuestion, AQuestionClaimingMoreThan32767AnswersEndsTheRun) {
    TallyBoard t;
    // The menu has a line for answer 32768 as well, so the run cannot end early for want of menu
    // text and the overflow is what stops it.
    std::vector<std::string> menu(32768, "x");
    t.board.putQuestions({TestBoard::question("Q?", "010196", 40000, 1)});
    t.board.putMenu(1, menu);
    EXPECT_EQ(t.tallyEndCode("1"), code::kOverflow);
    // The counts of answers 1 to 32767, the largest 16-bit signed number, are stored before the
    // run ends: 131068 bytes.
    EXPECT_EQ(t.board.get("DATA/KWZR1.RND").size(), 32767u * 4u);
}

}  // namespace
}  // namespace kwz
