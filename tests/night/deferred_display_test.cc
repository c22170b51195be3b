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

// A seeded night whose displays span several blocks (long questions, up to
// 300 answers, past the bound of what is held), over old displays longer,
// shorter or missing, and a disk that fails in ways that are the disk's own
// rather than the order of the calls: a full disk, a bad spot in a display
// or a vote-count file (at a block's start or inside one, once or for good),
// every write of a display refused; now and then with a second trouble
// later in the same question (a short menu, a failing menu read, a failing
// close of the vote-count file) that a failing block must come before.
struct SeededDisplayNight {
    SeededDisplayNight(std::uint32_t seed, RunContext::DisplayWrites form) {
        context.displayWrites = form;
        std::mt19937 random(seed);
        auto pick = [&](std::initializer_list<int> values) { return *(values.begin() + random() % values.size()); };
        board.put("syspaths.cfg", pathsField("") + pathsField("") + pathsField("DATA") + pathsField("") +
                                      pathsField("MENUS") + std::string(160, ' '));
        board.putUsers({"ALICE", "BOB", "CAROL"});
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
    DriveMap drives{writes, "/board"};
    ErrorTrap trap;
    DosFiles files{writes, drives, trap};
    test::FakeClock clock;
    TalliedQuestions observer;
    RunContext context{files, board.console, observer};
    int writeCalls = 0;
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
        ASSERT_EQ(byBlock.status, inOne.status);
        ASSERT_EQ(byBlock.error.has_value(), inOne.error.has_value());
        if (byBlock.error) {
            EXPECT_EQ(byBlock.error->code(), inOne.error->code());
            EXPECT_EQ(byBlock.error->detail(), inOne.error->detail());
            displayFailures += byBlock.error->dosName().find("KWZR") != std::string::npos &&
                               byBlock.error->dosName().find(".MNU") != std::string::npos;
        }
        EXPECT_EQ(byBlock.fatalLine, inOne.fatalLine);
        EXPECT_EQ(byBlock.message, inOne.message);
        EXPECT_EQ(blocks.observer.tallied, held.observer.tallied);
        for (int row = 1; row <= Console::kRows; ++row) {
            EXPECT_EQ(blocks.board.console.row(row), held.board.console.row(row)) << "row " << row;
        }
        EXPECT_EQ(blocks.board.console.cursorRow(), held.board.console.cursorRow());
        EXPECT_EQ(blocks.board.console.cursorColumn(), held.board.console.cursorColumn());
        EXPECT_EQ(blocks.board.fs.files(), held.board.fs.files());
        if (::testing::Test::HasFailure()) return;
        blockWrites += blocks.writeCalls;
        heldWrites += held.writeCalls;
    }
    // Else the displays were never held, or never failed, and the comparison proved little.
    EXPECT_LT(heldWrites * 2, blockWrites);
    EXPECT_GT(displayFailures, 20);
}

}  // namespace
}  // namespace kwz
