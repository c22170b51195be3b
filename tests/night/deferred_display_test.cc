#include "results/deferred_display.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "night/nightly_run.h"
#include "questions/board_stack.h"
#include "support/test_board.h"
#include "testing/fake_clock.h"
#include "testing/forwarding_file_system.h"

namespace kwz {
namespace {

using test::pathsField;
using test::TestBoard;

class TalliedQuestions : public RunObserver {
public:
    std::vector<std::int32_t> tallied;
    std::function<void()> atTally;  // what the door does as the tally begins
    void onQuestionTallied(const TallySummary& s) override { tallied.push_back(s.number); }
    void onStep(RunPhase phase, std::string_view) override {
        if (phase == RunPhase::Tally && atTally) atTally();
    }
};

// A night on a board of DATA and MENUS, run with the displays written
// in the given form, counting the write calls.
struct DisplayNight {
    explicit DisplayNight(RunContext::DisplayWrites form) {
        context.displayWrites = form;
        board.put("syspaths.cfg", pathsField("") + pathsField("") + pathsField("DATA") + pathsField("") +
                                      pathsField("MENUS") + std::string(160, ' '));
        board.putUsers({"ALICE", "BOB", "CAROL"});
    }

    std::uint64_t boardBytes() const {
        std::uint64_t bytes = 0;
        for (const auto& [path, contents] : board.fs.files()) bytes += contents.size();
        return bytes;
    }

    RunOutcome run() {
        writes.beforeChange = [this](std::string_view call, const std::string&) { writeCalls += call == "write"; };
        return runNightly(context, clock, NightlyRunOptions{"1", {}, false, 1});
    }

    TestBoard board;
    test::ForwardingFileSystem writes{board.fs};  // counts the write calls
    test::FakeClock clock;
    TalliedQuestions observer;
    BoardStack stack{writes, "/board", observer};
    Console& console = stack.console;
    RunContext& context = stack.context;
    int writeCalls = 0;
};

// The two forms of one night end alike: outcome, screen, files.
void expectSameNight(DisplayNight& blocks, const RunOutcome& byBlock, DisplayNight& held, const RunOutcome& inOne) {
    ASSERT_EQ(byBlock.status, inOne.status);
    ASSERT_EQ(byBlock.error.has_value(), inOne.error.has_value());
    if (byBlock.error) {
        EXPECT_EQ(byBlock.error->code(), inOne.error->code());
        EXPECT_EQ(byBlock.error->detail(), inOne.error->detail());
    }
    EXPECT_EQ(byBlock.fatalLine, inOne.fatalLine);
    EXPECT_EQ(byBlock.message, inOne.message);
    EXPECT_EQ(blocks.observer.tallied, held.observer.tallied);
    for (int row = 1; row <= Console::kRows; ++row) {
        EXPECT_EQ(blocks.console.row(row), held.console.row(row)) << "row " << row;
    }
    EXPECT_EQ(blocks.console.cursorRow(), held.console.cursorRow());
    EXPECT_EQ(blocks.console.cursorColumn(), held.console.cursorColumn());
    EXPECT_EQ(blocks.board.fs.files(), held.board.fs.files());
}

// A seeded night whose displays span several blocks (long questions, up to
// 300 answers, past the bound of what is held), over old displays longer,
// shorter or missing, and a disk that fails in ways that are the disk's own
// rather than the order of the calls: a full disk, a bad spot in a display
// or a vote-count file (at a block's start or inside one, once or for good),
// every write of a display refused; now and then with a second trouble
// later in the same question (a short menu, a failing menu read, a failing
// close of the vote-count file) that a failing block must come before.
struct SeededDisplayNight : DisplayNight {
    SeededDisplayNight(std::uint32_t seed, RunContext::DisplayWrites form) : DisplayNight(form) {
        std::mt19937 random(seed);
        auto pick = [&](std::initializer_list<int> values) { return *(values.begin() + random() % values.size()); };
        const int questions = pick({1, 2, 4, 7});
        std::vector<QuestionRecord> records;
        for (int n = 1; n <= questions; ++n) {
            const int answers = pick({0, 1, 3, 6, 7, 20, 70, 300});
            const std::string text = std::string(static_cast<std::size_t>(pick({1, 60, 159})), 'Q');
            records.push_back(TestBoard::question(text, "010124", answers, 1 + n % 3));
            std::vector<std::int16_t> votes(static_cast<std::size_t>(pick({0, 5, 40})));
            for (auto& v : votes) v = static_cast<std::int16_t>(static_cast<int>(random() % (answers + 2)));
            board.putAnswers(n, votes);
            std::vector<std::string> menu;
            for (int a = 1; a <= answers; ++a) menu.push_back("Answer " + std::to_string(a * 7919 % 1000));
            board.putMenu(n, menu);
            const int oldDisplay = pick({-1, 100, 3000, 30000});
            if (oldDisplay >= 0) board.put("MENUS/KWZR" + std::to_string(n) + ".MNU", std::string(oldDisplay, 'o'));
        }
        board.putQuestions(records);

        const int target = 1 + static_cast<int>(random() % questions);
        const std::string n = std::to_string(target);
        const std::string display = "KWZR" + n + ".MNU";
        const std::uint64_t spot = 512 * (random() % 8) + (random() % 2 == 0 ? 0 : random() % 512);
        const int error = pick({EIO, ENOSPC});
        const int times = pick({1, -1});
        switch (random() % 8) {
            case 0: break;
            case 1: board.fs.setSpaceLimit(boardBytes() + random() % 40000); break;
            case 2: board.fs.injectBadSpot({display, spot, error, times}); break;
            case 3:
                board.fs.injectBadSpot({"KWZR" + n + ".RND", 4 * (random() % 6), error, times});
                board.fs.setSpaceLimit(boardBytes() + random() % 40000);
                break;
            case 4: board.fs.injectFault({FsOp::Write, display, error, 0, -1}); break;
            case 5:
                // A vote-count file the door wrote after the old ones went:
                // its records are then written one by one, among the display's
                // blocks, on a disk filling up.
                board.fs.setSpaceLimit(boardBytes() + random() % 20000);
                (void)board.fs.remove("/board/MENUS/" + display);
                observer.atTally = [this, n] { board.put("DATA/KWZR" + n + ".RND", std::string(8, '\x7f')); };
                break;
            case 6:
                board.fs.injectBadSpot({display, spot, error, times});
                secondTrouble(static_cast<int>(random() % 3), target, records[target - 1].totalAnswers(), random);
                break;
            default:
                board.fs.setSpaceLimit(boardBytes() + random() % 40000);
                secondTrouble(static_cast<int>(random() % 3), target, records[target - 1].totalAnswers(), random);
                break;
        }
    }

    void secondTrouble(int kind, int question, int answers, std::mt19937& random) {
        const std::string n = std::to_string(question);
        if (kind == 0) {
            std::vector<std::string> menu;
            for (int a = 1; a < answers * 3 / 4; ++a) menu.push_back("Short " + std::to_string(a));
            board.putMenu(question, menu);
        } else if (kind == 1) {
            board.fs.injectFault({FsOp::Read, "KWZV" + n + ".MNU", EIO, static_cast<int>(random() % 4)});
        } else {
            board.fs.injectFault({FsOp::Close, "KWZR" + n + ".RND", EIO});
        }
    }
};

TEST(DeferredDisplay, SameFilesScreensAndOutcomesAsBlockByBlockWrites) {
    int heldWrites = 0;
    int blockWrites = 0;
    int displayFailures = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SeededDisplayNight blocks(seed, RunContext::DisplayWrites::BlockByBlock);
        SeededDisplayNight held(seed, RunContext::DisplayWrites::Held);
        const RunOutcome byBlock = blocks.run();
        const RunOutcome inOne = held.run();
        expectSameNight(blocks, byBlock, held, inOne);
        if (::testing::Test::HasFailure()) return;
        if (byBlock.error) {
            displayFailures += byBlock.error->dosName().find("KWZR") != std::string::npos &&
                               byBlock.error->dosName().find(".MNU") != std::string::npos;
        }
        blockWrites += blocks.writeCalls;
        heldWrites += held.writeCalls;
    }
    // Else the displays were never held, or never failed, and the comparison proved little.
    EXPECT_LT(heldWrites * 2, blockWrites);
    EXPECT_GT(displayFailures, 20);
}

// One display far past the bound of what is held, over an old one as long:
// the first store of the held blocks succeeds whole, and a bad spot lies in
// a block after it. Where that store fails, and what the screen and the
// vote-count file were when that block filled, must not shift by the
// blocks stored before.
struct LongDisplayNight : DisplayNight {
    LongDisplayNight(RunContext::DisplayWrites form, std::uint64_t spot, int error, int times) : DisplayNight(form) {
        constexpr int kAnswers = 300;
        board.putQuestions({TestBoard::question(std::string(159, 'Q'), "010124", kAnswers, 1)});
        std::vector<std::int16_t> votes;
        for (int v = 0; v < 40; ++v) votes.push_back(static_cast<std::int16_t>(v * 37 % (kAnswers + 1)));
        board.putAnswers(1, votes);
        std::vector<std::string> menu;
        for (int a = 1; a <= kAnswers; ++a) menu.push_back("Answer " + std::to_string(a) + std::string(40, 'a'));
        board.putMenu(1, menu);
        board.put("MENUS/KWZR1.MNU", std::string(30000, 'o'));
        board.fs.injectBadSpot({"KWZR1.MNU", spot, error, times});
    }
};

TEST(DeferredDisplay, AFailureAfterAFirstWholeStoreMeetsTheSameBlockAsBlockByBlockWrites) {
    struct Case {
        std::uint64_t spot;
        int error;
        int times;
    };
    // clang-format off
    const Case cases[] = {
        {16 * 1024,             EIO,    1},  // the first block after the first store, at its start
        {16 * 1024 + 512 + 100, EIO,   -1},  // inside a later block, for good
        {16 * 1024 + 3 * 512,   ENOSPC, 1},
        {20000,                 ENOSPC, -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE("bad spot at " + std::to_string(c.spot) + ", error " + std::to_string(c.error));
        LongDisplayNight blocks(RunContext::DisplayWrites::BlockByBlock, c.spot, c.error, c.times);
        LongDisplayNight held(RunContext::DisplayWrites::Held, c.spot, c.error, c.times);
        const RunOutcome byBlock = blocks.run();
        const RunOutcome inOne = held.run();
        ASSERT_TRUE(byBlock.error) << "the bad spot lies past the display's end";
        EXPECT_NE(byBlock.error->dosName().find("KWZR1.MNU"), std::string::npos);
        EXPECT_LT(held.writeCalls * 2, blocks.writeCalls) << "the display was not held";
        expectSameNight(blocks, byBlock, held, inOne);
    }
}

}  // namespace
}  // namespace kwz
