#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/host_file_system.h"
#include "night/nightly_run.h"
#include "questions/board_stack.h"
#include "results/tally.h"
#include "support/file_system_abilities.h"
#include "support/process.h"
#include "support/test_board.h"
#include "testing/bad_place_ahead_reads.h"
#include "testing/fake_clock.h"
#include "testing/forwarding_file_system.h"
#include "testing/watched_ahead_reads.h"

namespace kwz {
namespace {

using test::pathsField;

using test::TestBoard;

// The boards here are far smaller than what pays for the workers: they are
// told every file does, so that they count ahead at all.
NightlyRunOptions everyFileCountedAhead(int jobs) {
    NightlyRunOptions options{"1", {}, false, jobs};
    options.countAheadFromBytes = 0;
    return options;
}

// Counts the run's own reads of answers files (workers read beside it).
// With `awaitedUpTo` set, the run's open of an even-numbered answers file
// up to that question first waits for the workers to be done with it: the
// early count is then there to use however loaded the machine is, and the
// odd-numbered ones still race the workers as in a real run.
class ReadCounter : public test::ForwardingFileSystem {
public:
    explicit ReadCounter(FileSystem& inner) : ForwardingFileSystem(inner), inner_(inner) {
        if (AheadReads* reads = inner.aheadReads()) workers_.emplace(*reads);
    }
    HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) override {
        waitForTheWorkers(path);
        auto opened = ForwardingFileSystem::open(path, access, create);
        if (opened.ok()) answersFile_[opened.value] = path.find("KWZVANSR") != std::string::npos;
        return opened;
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (answersFile_[h]) ++answersReads;
        return inner_.readAt(h, offset, buffer);
    }
    AheadReads* aheadReads() override { return workers_ ? &*workers_ : nullptr; }
    int answersReads = 0;
    std::int32_t awaitedUpTo = 0;

private:
    void waitForTheWorkers(const std::string& path) {
        const auto cut = path.find("KWZVANSR.");
        if (cut == std::string::npos || !workers_) return;
        const std::string name = path.substr(cut);
        const int number = std::atoi(name.c_str() + std::string("KWZVANSR.").size());
        if (gaveUp_ || number < 2 || number % 2 != 0 || number > awaitedUpTo) return;
        if (!workers_->waitUntilDone(name, std::chrono::seconds(10))) {
            gaveUp_ = true;  // one wait in vain is enough to fail the test
            FAIL() << "no worker counted " << name << " before the run reached it";
        }
    }

    FileSystem& inner_;
    std::map<Handle, bool> answersFile_;
    std::optional<test::WatchedAheadReads> workers_;
    bool gaveUp_ = false;
};

// What the door does between two questions of the run: votes, and adds a question.
class DoorDuringRun : public RunObserver {
public:
    std::function<void(std::int32_t)> afterTally;
    std::vector<std::int32_t> tallied;
    void onQuestionTallied(const TallySummary& s) override {
        tallied.push_back(s.number);
        if (afterTally) afterTally(s.number);
    }
};

// A seeded board: answer counts and slot counts around the edges that
// matter (no answers, many, values naming no answer, files of several
// blocks), now and then a fatal path, an injected fault, or a door that
// votes on a later question and adds one while the run works.
struct SeededNight {
    explicit SeededNight(std::uint32_t seed, int threads) : jobs(threads) {
        std::mt19937 random(seed);
        auto pick = [&](std::initializer_list<int> values) { return *(values.begin() + random() % values.size()); };
        board.put("syspaths.cfg", pathsField("") + pathsField("") + pathsField("DATA") + pathsField("") +
                                      pathsField("MENUS") + std::string(160, ' '));
        board.putUsers({"ALICE", "BOB", "CAROL"});
        const int questions = pick({0, 1, 3, 12, 30});
        questionCount = questions;
        if (threads > 1) counter.awaitedUpTo = questions;
        std::vector<QuestionRecord> records;
        for (int n = 1; n <= questions; ++n) {
            const int answers = pick({0, 1, 2, 3, 5, 20, 70, 300});
            records.push_back(TestBoard::question("Question " + std::to_string(n), "010124", answers, 1 + n % 3));
            std::vector<std::int16_t> votes(static_cast<std::size_t>(pick({0, 1, 7, 1000, 70000, 140000})));
            for (auto& v : votes) v = static_cast<std::int16_t>(static_cast<int>(random() % (answers + 3)) - 1);
            board.putAnswers(n, votes);
            std::vector<std::string> menu;
            for (int a = 1; a <= answers; ++a) menu.push_back("Answer " + std::to_string(a));
            board.putMenu(n, menu);
        }
        const int twist = static_cast<int>(random() % 10);
        const int target = questions > 0 ? 1 + static_cast<int>(random() % questions) : 1;
        const std::string n = std::to_string(target);
        if (twist == 1)
            (void)board.fs.remove("/board/MENUS/KWZV" + n + ".MNU");  // the menu missing, whether it was there
        if (twist == 2) board.fs.injectFault({FsOp::Read, "KWZVANSR." + n, EIO, static_cast<int>(random() % 3)});
        if (twist == 3) board.fs.injectFault({FsOp::Open, "KWZVANSR." + n, EACCES, 0, -1});
        if (twist == 4) board.fs.injectFault({FsOp::Write, "KWZR" + n + ".MNU", ENOSPC, 0, -1});
        if (twist == 5 && questions > 0) records[target - 1].setEnteredBy(0);
        if (questions > 0) board.putQuestions(records);
        if (twist >= 6) {
            // After each question: a caller changes a vote of the next one
            // (the file keeps its length), and every third time a new question.
            door.afterTally = [this, records](std::int32_t number) mutable {
                const std::string next = "DATA/KWZVANSR." + std::to_string(number + 1);
                std::string votes = board.get(next);
                if (votes.size() >= 2) {
                    votes[0] = static_cast<char>(votes[0] == 1 ? 2 : 1);
                    votes[1] = 0;
                    board.put(next, votes);
                }
                if (number % 3 != 0) return;
                records.push_back(TestBoard::question("Added " + std::to_string(number), "020124", 2, 1));
                const auto added = static_cast<int>(records.size());
                board.putAnswers(added, {1, 2, 2, 0});
                board.putMenu(added, {"Yes", "No"});
                board.putQuestions(records);
            };
        }
    }

    RunOutcome run() { return runNightly(context, clock, everyFileCountedAhead(jobs)); }

    int jobs;
    int questionCount = 0;  // on the board before the door adds any
    TestBoard board;
    ReadCounter counter{board.fs};
    test::FakeClock clock;
    DoorDuringRun door;
    BoardStack stack{counter, "/board", door};
    Console& console = stack.console;
    RunContext& context = stack.context;
};

// The parallel run ends as the sequential one: status, error and fatal line.
void expectSameOutcome(const RunOutcome& one, const RunOutcome& many) {
    ASSERT_EQ(one.status, many.status);
    ASSERT_EQ(one.error.has_value(), many.error.has_value());
    if (one.error) {
        EXPECT_EQ(one.error->code(), many.error->code());
        EXPECT_EQ(one.error->detail(), many.error->detail());
    }
    EXPECT_EQ(one.fatalLine, many.fatalLine);
}

TEST(ParallelTally, SameFilesScreensAndOutcomesAsTheSequentialRun) {
    int earlyCounts = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SeededNight sequential(seed, 1);
        SeededNight parallel(seed, 4);
        const RunOutcome one = sequential.run();
        const RunOutcome many = parallel.run();
        expectSameOutcome(one, many);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(sequential.door.tallied, parallel.door.tallied);
        for (int row = 1; row <= 25; ++row) {
            EXPECT_EQ(sequential.console.row(row), parallel.console.row(row)) << "row " << row;
        }
        EXPECT_EQ(sequential.board.fs.files(), parallel.board.fs.files());
        earlyCounts += sequential.counter.answersReads - parallel.counter.answersReads;
    }
    // Else no early count was used and the comparison proved nothing.
    EXPECT_GT(earlyCounts, 0);
}

// The workers' reads go through a bad place in question 2's answers file
// that the run's own reads would not meet (the failure was a passing one);
// the run opens that file only once the workers are done with it.
class BadPlaceForTheWorkers : public test::ForwardingFileSystem {
public:
    explicit BadPlaceForTheWorkers(FileSystem& inner)
        : ForwardingFileSystem(inner), bad_(*inner.aheadReads(), "/board/DATA/KWZVANSR.2", 7), workers_(bad_) {}
    HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) override {
        if (path.ends_with("KWZVANSR.2")) {
            EXPECT_TRUE(workers_.waitUntilDone("KWZVANSR.2", std::chrono::seconds(10))) << "no worker read it";
        }
        return ForwardingFileSystem::open(path, access, create);
    }
    AheadReads* aheadReads() override { return &workers_; }

private:
    test::BadPlaceAheadReads bad_;
    test::WatchedAheadReads workers_;
};

// A read that failed a worker is not made again by the run to come out as a
// success: the run ends as its own read of that file would have met the
// failure, with the blocks before it shown (none here).
TEST(ParallelTally, AReadThatFailedAWorkerEndsTheRunAsTheRunsOwnReadWould) {
    TestBoard board;
    board.put("syspaths.cfg", pathsField("") + pathsField("") + pathsField("DATA") + pathsField("") +
                                  pathsField("MENUS") + std::string(160, ' '));
    board.putUsers({"ALICE", "BOB"});
    std::vector<QuestionRecord> records;
    for (int n = 1; n <= 3; ++n) {
        records.push_back(TestBoard::question("Question " + std::to_string(n), "010124", 2, 1));
        board.putAnswers(n, {1, 2, 0, 2, 1, 2});
        board.putMenu(n, {"Yes", "No"});
    }
    board.putQuestions(records);
    BadPlaceForTheWorkers host(board.fs);
    BoardStack stack{host, "/board"};
    RunContext& context = stack.context;
    test::FakeClock clock;
    const RunOutcome outcome = runNightly(context, clock, everyFileCountedAhead(2));
    ASSERT_EQ(outcome.status, RunStatus::Fatal) << "the failed read passed for a success";
    EXPECT_EQ(outcome.error->code(), 75);
    EXPECT_EQ(outcome.error->operation(), "read");
    EXPECT_EQ(outcome.error->hostPath(), "/board/DATA/KWZVANSR.2");
    EXPECT_EQ(outcome.error->hostText(), std::strerror(EIO));
    EXPECT_EQ(board.fs.readFile("/board/DATA/KWZR2.RND"), "") << "question 2's counts are not written";
}

// A seeded board copied onto the host's own disk and run there, with the
// host's reads ahead and file stamps (what the in-memory board above
// cannot show: the host's stamps tell a file the workers read from one
// written since). The in-memory faults and the door's votes stay behind.
// Both runs use the one directory, so their screens and errors name the
// same paths.
struct HostNight {
    HostNight(const SeededNight& seeded, const std::filesystem::path& root, int threads)
        : jobs(threads), stack{counter, root.string()} {
        if (threads > 1) counter.awaitedUpTo = seeded.questionCount;
        std::filesystem::remove_all(root);
        for (const char* directory : {"DATA", "MENUS"}) std::filesystem::create_directories(root / directory);
        for (const auto& [path, bytes] : seeded.board.fs.files()) {
            test::writeBytes(root / path.substr(std::string("/board/").size()), bytes);
        }
        // Files written within the last few ticks of the host's clock are
        // never trusted by the workers: the board's settle first.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }

    RunOutcome run() { return runNightly(context, clock, everyFileCountedAhead(jobs)); }

    int jobs;
    HostFileSystem host;
    ReadCounter counter{host};
    test::FakeClock clock;
    BoardStack stack;
    Console& console = stack.console;
    RunContext& context = stack.context;
};

TEST(ParallelTally, OnTheHostsDiskSameFilesScreensAndOutcomesAsTheSequentialRun) {
    int earlyCounts = 0;
    const test::ScratchDir scratch;
    // Whole-second times settle only seconds after a write, far beyond the wait of HostNight.
    if (auto lacking = test::withoutFineTimes(scratch.path())) GTEST_SKIP() << *lacking;
    const std::filesystem::path board = scratch.path() / "board";
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const SeededNight seeded(seed, 1);
        HostNight sequential(seeded, board, 1);
        const RunOutcome one = sequential.run();
        const test::Tree sequentialFiles = test::snapshot(board);
        HostNight parallel(seeded, board, 4);
        const RunOutcome many = parallel.run();
        expectSameOutcome(one, many);
        if (::testing::Test::HasFatalFailure()) return;
        for (int row = 1; row <= 25; ++row) {
            EXPECT_EQ(sequential.console.row(row), parallel.console.row(row)) << "row " << row;
        }
        EXPECT_EQ(test::treeDifference(test::snapshot(board), sequentialFiles), "");
        earlyCounts += sequential.counter.answersReads - parallel.counter.answersReads;
    }
    // Else the host gave the workers nothing to count with and the comparison proved nothing.
    EXPECT_GT(earlyCounts, 0);
}

// The names and sizes in a directory, as another node listing it sees them.
std::vector<std::string> listingOf(const std::filesystem::path& directory) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const auto size = entry.is_regular_file() ? std::to_string(entry.file_size()) : std::string("-");
        entries.push_back(entry.path().filename().string() + " " + size);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Under wine /proc/self/fd lists the emulator's own descriptors too, which
// come and go by themselves.
#ifdef _WIN32
constexpr bool kDescriptorsAreThisProgramsAlone = false;
#else
constexpr bool kDescriptorsAreThisProgramsAlone = true;
#endif

std::vector<std::string> openDescriptors() {
    std::vector<std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        fds.push_back(entry.path().filename().string());
    }
    std::sort(fds.begin(), fds.end());
    return fds;
}

// Whether the file system's closer threads have all ended (by their name:
// an emulator such as qemu-user has threads of its own in the process, and
// a thread joined there can stay listed a moment).
bool closersGone() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        bool any = false;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "kwz-closer") any = true;
        }
        if (!any) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Last night's vote-count files: several blocks each, an empty one, one
// with a second name outside the directory.
void putOldVoteCounts(const std::filesystem::path& board) {
    const std::string blocks(3 * 4096 + 40, 'v');
    for (int n = 1; n <= 40; ++n) test::writeBytes(board / "DATA" / ("KWZR" + std::to_string(n) + ".RND"), blocks);
    test::writeBytes(board / "DATA" / "KWZR41.RND", "");
    test::writeBytes(board / "KEPT", blocks);
    std::filesystem::create_hard_link(board / "KEPT", board / "DATA" / "KWZR42.RND");
}

// The deleted files' blocks freed beside the run (here with workers too):
// the directory must show every change at the same point as the plain
// sequential run's, and nothing the run opened may be left open, nor a
// thread left to close it, when it ends, completed or stopped right after
// the deletions.
TEST(ParallelTally, OnTheHostsDiskDeletionsShowAsInTheSequentialRunAndLeaveNothingOpen) {
    if (auto lacking = kwz::test::withoutHardLinks(std::filesystem::temp_directory_path())) GTEST_SKIP() << *lacking;
    const test::ScratchDir scratch;
    const std::filesystem::path board = scratch.path() / "board";
    const std::filesystem::path data = board / "DATA";
    const SeededNight seeded(4, 1);
    for (const bool stopAfterDeletions : {false, true}) {
        SCOPED_TRACE(stopAfterDeletions ? "stopped after the deletions" : "completed");
        std::vector<std::vector<std::string>> seen[2];
        RunOutcome outcomes[2];
        for (const int jobs : {1, 4}) {
            auto& listings = seen[jobs == 1 ? 0 : 1];
            HostNight night(seeded, board, jobs);
            putOldVoteCounts(board);
            night.counter.beforeChange = [&](std::string_view, const std::string&) {
                listings.push_back(listingOf(data));
            };
            NightlyRunOptions options = everyFileCountedAhead(jobs);
            options.freeDeletedAside = jobs > 1;
            // The first safe point with the deletions done.
            if (stopAfterDeletions)
                options.stopRequested = [&] { return std::filesystem::exists(data / "KWZR1.RND") ? 0 : 15; };
            const auto fdsBefore = openDescriptors();
            outcomes[jobs == 1 ? 0 : 1] = runNightly(night.context, night.clock, options);
            if (kDescriptorsAreThisProgramsAlone) {
                EXPECT_EQ(openDescriptors(), fdsBefore) << "jobs " << jobs;
            }
            EXPECT_TRUE(closersGone()) << "jobs " << jobs;  // nothing left to close later
            listings.push_back(listingOf(data));
        }
        expectSameOutcome(outcomes[0], outcomes[1]);
        EXPECT_EQ(outcomes[0].status, stopAfterDeletions ? RunStatus::Stopped : RunStatus::Completed);
        EXPECT_EQ(seen[0], seen[1]);
        ASSERT_FALSE(seen[1].empty());
        EXPECT_NE(seen[1].front(), seen[1].back());  // else nothing was deleted or written
        EXPECT_TRUE(std::filesystem::exists(board / "KEPT"));
    }
}

}  // namespace
}  // namespace kwz
