/*
 * Runs the application on one board with its file system calls recorded, replays the recorded text
 * on a twin board, and compares both call lists and the file sizes left behind. A run goes through
 * a recorder placed over the POSIX file system, with a layer between them that holds back one open
 * when reading ahead is expected. Both sides end in the same record, with the run's own calls kept
 * in order and the reading-ahead calls sorted. The fixture gives each test its own temporary
 * directory, where the twins must be made before a run or a replay.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "app/host.h"
#include "files/posix_file_system.h"
#include "support/board_maker.h"
#include "testing/call_list.h"
#include "testing/fake_clock.h"
#include "testing/forwarding_file_system.h"
#include "testing/watched_ahead_reads.h"

namespace kwz::test {
namespace {

namespace stdfs = std::filesystem;

struct Recorded {
    // Stays -1 when the command line doesn't parse, and for a replay, which has no exit status.
    int status = -1;
    std::vector<std::string> run;
    std::vector<std::string> ahead;  // every reading-ahead thread's calls, sorted
    std::string text;
};

// Which thread makes which call depends on scheduling, so the threads' lists are merged and sorted
// before they can be compared. The run's own calls keep their order, because that order is under
// test.
Recorded collect(const CallRecorder& recorder) {
    Recorded recorded;
    recorded.run = recorder.runCalls();
    for (const auto& thread : recorder.aheadCalls())
        recorded.ahead.insert(recorded.ahead.end(), thread.begin(), thread.end());
    std::sort(recorded.ahead.begin(), recorded.ahead.end());
    recorded.text = recorder.text();
    return recorded;
}

// The run's open of the second answers file waits until a worker has read
// it, so the list holds reading ahead however the host schedules the workers.
class SecondAnswersReadAhead : public ForwardingFileSystem {
public:
    // The inner file system must return a non-null aheadReads(), as it is dereferenced here.
    explicit SecondAnswersReadAhead(FileSystem& inner) : ForwardingFileSystem(inner), workers_(*inner.aheadReads()) {}
    HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) override {
        if (path.ends_with("/KWZVANSR.2")) {
            // A wait that runs out after ten seconds fails the test, but the open still goes
            // through, so the run can finish.
            EXPECT_TRUE(workers_.waitUntilDone("KWZVANSR.2", std::chrono::seconds(10)));
        }
        return ForwardingFileSystem::open(path, access, create);
    }
    // The application has to get the watched workers, not the inner ones, or the wait in open
    // would watch reads that never pass through it.
    AheadReads* aheadReads() override { return &workers_; }

private:
    WatchedAheadReads workers_;
};

// Ask for readAhead only with a board large enough that workers read the second answers file;
// otherwise the run's open of it would wait in vain. The fixed clock time and process id keep
// values of the host out of the run.
Recorded runRecorded(const stdfs::path& board, const std::vector<const char*>& arguments, bool readAhead) {
    PosixFileSystem posix;
    SecondAnswersReadAhead awaited(posix);
    // The cast gives both branches the common type FileSystem; the two classes would not otherwise
    // combine in one conditional expression.
    CallRecorder recorder(readAhead ? static_cast<FileSystem&>(awaited) : posix, board.string());
    FakeClock clock;
    std::ostringstream out, err;
    Host host{recorder, clock, [] { return std::chrono::system_clock::time_point{}; }, out, err};
    host.workingDirectory = board.string();
    host.processId = "1";
    std::vector<const char*> argv{"kwzmaint"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto parsed = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(parsed.commandLine.has_value()) << parsed.text;
    Recorded recorded;
    if (parsed.commandLine) recorded.status = runApp(*parsed.commandLine, host);
    auto calls = collect(recorder);
    // collect starts a fresh record, so the status has to be carried over.
    calls.status = recorded.status;
    return calls;
}

// The same text works on another board because the recorder and the replay are both given this
// board's root.
Recorded replayRecorded(const stdfs::path& board, const std::string& text) {
    PosixFileSystem posix;
    CallRecorder recorder(posix, board.string());
    replayCalls(text, recorder, board.string());
    return collect(recorder);
}

// Every file of the board by its path, with its size (the replay writes
// zeros where the run wrote its bytes).
std::map<std::string, std::uintmax_t> sizes(const stdfs::path& board) {
    // The map orders by path, so two boards compare equal whatever order the directory iteration
    // yields.
    std::map<std::string, std::uintmax_t> found;
    for (const auto& entry : stdfs::recursive_directory_iterator(board))
        if (entry.is_regular_file()) found[stdfs::relative(entry.path(), board).string()] = entry.file_size();
    return found;
}

bool answeredBusy(const std::vector<std::string>& calls) {
    // A failed call's line ends in its error number: where EBUSY is 16 the ending is "=e16", which
    // "=e116" doesn't match.
    const std::string busy = "=e" + std::to_string(EBUSY);
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) { return call.ends_with(busy); });
}

class CallListTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = stdfs::temp_directory_path() /
                ("kwz-calls-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        stdfs::create_directories(root_);
    }
    void TearDown() override { stdfs::remove_all(root_); }

    // Two equal boards: the run on one, its calls replayed on the other.
    void makeTwins(const BoardShape& shape) {
        makeBoard(runBoard(), shape);
        makeBoard(replayBoard(), shape);
    }
    stdfs::path runBoard() const { return root_ / "RUN"; }
    stdfs::path replayBoard() const { return root_ / "REPLAY"; }

    stdfs::path root_;
};

TEST_F(CallListTest, TheReplayMakesTheRunsCallsInItsOrderAndLeavesTheSameFiles) {
    struct Case {
        const char* name;
        BoardShape shape;
        std::vector<const char*> arguments;
        bool readAhead;
    };
    // clang-format off
    const Case cases[] = {
        {"compaction, sequential", {.questions = 9, .deletedEvery = 3, .slots = 3000, .users = 20, .oldDisplays = true, .seed = 4}, {"--jobs", "1", "1"}, false},
        {"reading ahead",          {.questions = 12, .deletedEvery = 0, .slots = 70000, .users = 20, .oldDisplays = true, .seed = 5}, {"--jobs", "3", "1"}, true},
        {"small files, no reading ahead", {.questions = 12, .deletedEvery = 0, .slots = 3000, .users = 20, .oldDisplays = true, .seed = 6}, {"--jobs", "3", "1"}, false},
    };
    // clang-format on
    std::string busy;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reuses the same two directories, so every path that goes on to the next case
        // removes them first.
        makeTwins(c.shape);
        const Recorded run = runRecorded(runBoard(), c.arguments, c.readAhead);
        ASSERT_EQ(run.status, 0);
        const Recorded replayed = replayRecorded(replayBoard(), run.text);
        // A file server answers a removal busy for a while after a close, as
        // its timing has it; the run waits and tries again, the replay keeps
        // the tries and not the waits, so there the answers may differ.
        if (answeredBusy(run.run) || answeredBusy(replayed.run)) {
            busy += std::string(busy.empty() ? "" : ", ") + c.name;
            stdfs::remove_all(runBoard());
            stdfs::remove_all(replayBoard());
            continue;
        }

        EXPECT_EQ(replayed.run, run.run);
        EXPECT_EQ(replayed.ahead, run.ahead);
        // Three jobs alone don't bring reading ahead: the last case has them too, but with 3000
        // slots instead of 70000 its list must be empty.
        EXPECT_EQ(run.ahead.empty(), !c.readAhead);
        // Renames must appear exactly when the board has deleted questions: at least one with
        // deletedEvery 3, none with 0.
        EXPECT_EQ(std::count_if(run.run.begin(), run.run.end(),
                                [](const std::string& call) { return call.starts_with("rename\t"); }) > 0,
                  c.shape.deletedEvery > 0);
        EXPECT_EQ(sizes(replayBoard()), sizes(runBoard()));
        stdfs::remove_all(runBoard());
        stdfs::remove_all(replayBoard());
    }
    // Skipping waits until the loop is over, so one busy case doesn't keep the others from being
    // compared.
    if (!busy.empty()) GTEST_SKIP() << "the file system of " << root_ << " answered busy (EBUSY) in " << busy;
}

TEST_F(CallListTest, TheListNamesTheBoardsFilesWithoutItsPlace) {
    makeTwins({.questions = 6, .deletedEvery = 0, .slots = 70000, .users = 10, .oldDisplays = true, .seed = 2});
    const Recorded run = runRecorded(runBoard(), {"--jobs", "2", "1"}, true);
    ASSERT_EQ(run.status, 0);
    // Matches only the start of a call, so the checks needn't know the handles, sizes or results
    // that follow.
    auto has = [&](const std::vector<std::string>& calls, const std::string& start) {
        return std::any_of(calls.begin(), calls.end(),
                           [&](const std::string& call) { return call.starts_with(start); });
    };
    // Paths under the board are written without it, so a copy elsewhere replays them.
    EXPECT_TRUE(has(run.run, "remove\t~/DATA/KWZR1.RND\t=0"));
    EXPECT_TRUE(has(run.run, "open\t~/DATA/KWZVANSR.1\t"));
    EXPECT_TRUE(has(run.run, "write\th"));
    EXPECT_TRUE(has(run.run, "freeDeleted\twhereSlow"));
    // The file number is left off, so either answers file read ahead satisfies this.
    EXPECT_TRUE(has(run.ahead, "open\t~/DATA/KWZVANSR."));
    EXPECT_TRUE(has(run.ahead, "read\th"));
    EXPECT_FALSE(has(run.run, "open\t" + runBoard().string()));
}

}  // namespace
}  // namespace kwz::test
