// Two or three runs of the real program started at the same moment on one
// board (a cron job, a sysop by hand, a timer firing while the last run
// still works), of one node or of several: they take turns, and the board
// ends byte for byte as after a single run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board_maker.h"
#include "support/process.h"

namespace kwz {
namespace {

using test::BoardShape;
using test::ScratchDir;
using test::Tree;

// Big enough that a compaction takes a while (a third of 300 questions
// deleted, the rest renumbered), so runs started together overlap.
const BoardShape kShape{
    .questions = 300, .deletedEvery = 3, .slots = 3000, .users = 500, .oldDisplays = true, .seed = 12};

struct Together {
    const char* what;
    std::vector<std::string> nodes;  // one run per entry, all started at once
};

TEST(ConcurrentRuns, RunsStartedTogetherEndAsOneRun) {
    ScratchDir dir(test::memoryScratchParent());
    const auto pristine = dir.path() / "pristine";
    test::makeBoard(pristine, kShape);
    const auto reference = dir.path() / "reference";
    test::stdfs::copy(pristine, reference, test::stdfs::copy_options::recursive);
    ASSERT_EQ(test::runKwzmaint(reference, {"1"}, dir.path()).exitStatus, 0);
    const Tree expected = test::snapshot(reference);

    const std::vector<Together> cases = {
        {"two runs of one node", {"1", "1"}},
        {"three runs of one node", {"1", "1", "1"}},
        {"runs of two nodes", {"1", "2"}},
        {"three runs, two of one node", {"2", "1", "2"}},
    };
    constexpr int kRounds = 5;
    int runs = 0;
    for (const Together& c : cases) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            const auto board = dir.path() / ("b" + std::to_string(round));
            test::stdfs::copy(pristine, board, test::stdfs::copy_options::recursive);
            std::vector<test::ProcessId> started;
            for (std::size_t i = 0; i < c.nodes.size(); ++i) {
                test::ProcessOptions options;
                options.workingDir = board;
                options.errPath = dir.path() / ("err" + std::to_string(i) + ".txt");
                started.push_back(test::startProcess({KWZ_BINARY, c.nodes[i]}, options));
            }
            for (std::size_t i = 0; i < started.size(); ++i) {
                const test::ProcessResult result = test::waitForProcess(started[i], std::chrono::seconds(120));
                EXPECT_EQ(result.exitStatus, 0)
                    << "run " << i << ": " << test::readBytes(dir.path() / ("err" + std::to_string(i) + ".txt"));
                ++runs;
            }
            EXPECT_EQ(test::treeDifference(test::snapshot(board), expected), "");
            test::stdfs::remove_all(board);
            if (HasFailure()) return;
        }
    }
    RecordProperty("runs", runs);
}

}  // namespace
}  // namespace kwz
