#include "results/tally_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "results/vote_blocks.h"
#include "support/test_board.h"
#include "testing/bad_place_ahead_reads.h"
#include "testing/forwarding_ahead_reads.h"
#include "testing/watched_ahead_reads.h"

namespace kwz {
namespace {

using test::TestBoard;

// The in-memory reads, with stamps as a host gives them right after a write:
// not settled, so equal words would prove nothing.
class FreshlyWritten : public test::ForwardingAheadReads {
public:
    using ForwardingAheadReads::ForwardingAheadReads;
    HostResult<FileStamp> stamp(Handle h) override {
        auto stamp = ForwardingAheadReads::stamp(h);
        stamp.value.settled = false;
        return stamp;
    }
};

// Holds every thread at its open until `threads` threads have come (or,
// once, a while has passed), and counts the handles still open.
class MeetingReads : public test::ForwardingAheadReads {
public:
    MeetingReads(AheadReads& inner, std::size_t threads) : ForwardingAheadReads(inner), threads_(threads) {}
    HostResult<Handle> open(const std::string& path) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            met_.insert(std::this_thread::get_id());
            allHere_.notify_all();
            if (!waited_) {
                allHere_.wait_for(lock, std::chrono::seconds(10), [&] { return met_.size() >= threads_; });
                waited_ = met_.size() < threads_;  // given up: no one waits again
            }
        }
        auto opened = ForwardingAheadReads::open(path);
        if (opened.ok()) ++open_;
        return opened;
    }
    void close(Handle h) override {
        --open_;
        ForwardingAheadReads::close(h);
    }
    std::size_t threadsMet() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return met_.size();
    }
    int stillOpen() const { return open_; }

private:
    std::size_t threads_;
    std::mutex mutex_;
    std::condition_variable allHere_;
    std::set<std::thread::id> met_;
    bool waited_ = false;
    std::atomic<int> open_{0};
};

// The in-memory reads, with something done once on the worker's thread
// just before it reads a given file at an offset past its start: the file
// as the worker has read it so far is then no longer the file on disk.
class MidRead : public test::ForwardingAheadReads {
public:
    MidRead(AheadReads& inner, std::string path, std::function<void()> meanwhile)
        : ForwardingAheadReads(inner), path_(std::move(path)), meanwhile_(std::move(meanwhile)) {}
    HostResult<Handle> open(const std::string& path) override {
        auto opened = ForwardingAheadReads::open(path);
        if (opened.ok() && path == path_) watched_ = opened.value;
        return opened;
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (h == watched_ && offset > 0 && meanwhile_) std::exchange(meanwhile_, nullptr)();
        return ForwardingAheadReads::readAt(h, offset, buffer);
    }
    bool done() const { return !meanwhile_; }

private:
    std::string path_;
    std::function<void()> meanwhile_;
    std::atomic<Handle> watched_{-1};
};

// Notes every file a worker opens.
class OpenedByWorkers : public AheadReads {
public:
    explicit OpenedByWorkers(AheadReads& inner) : inner_(inner) {}
    HostResult<Handle> open(const std::string& path) override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            opened_.push_back(path);
        }
        return inner_.open(path);
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return inner_.readAt(h, offset, buffer);
    }
    HostResult<FileStamp> stamp(Handle h) override { return inner_.stamp(h); }
    void close(Handle h) override { inner_.close(h); }
    std::vector<std::string> opened() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }
    // The questions whose answers files were opened.
    std::set<int> answersFiles() {
        std::set<int> numbers;
        const std::string leaf = "/KWZVANSR.";
        for (const auto& path : opened())
            if (const auto cut = path.rfind(leaf); cut != std::string::npos)
                numbers.insert(std::stoi(path.substr(cut + leaf.size())));
        return numbers;
    }

private:
    AheadReads& inner_;
    std::mutex mutex_;
    std::vector<std::string> opened_;
};

// The boards here are far too small for the workers to pay: they are told
// every file does.
constexpr std::int64_t kEveryFile = 0;

// Long enough for any host to run a worker, short enough to fail in seconds.
constexpr std::chrono::seconds kWorkersGiven{10};

bool countedAhead(test::WatchedAheadReads& workers, int n) {
    return workers.waitUntilDone("KWZVANSR." + std::to_string(n), kWorkersGiven);
}

struct AheadBoard : TestBoard {
    explicit AheadBoard(int questions = 3) {
        std::vector<QuestionRecord> records;
        for (int n = 1; n <= questions; ++n) {
            records.push_back(question("Question " + std::to_string(n) + "?", "010124", n == 2 ? 3 : 2, 1));
            putAnswers(n, {1, 2, 0, 2, 1, 2});
        }
        putQuestions(records);
    }
    // The stamp of the answers file as the run's own open sees it.
    FileStamp opened(int n) {
        auto h = fs.open("/board/DATA/KWZVANSR." + std::to_string(n), OpenAccess::Read, false);
        FileStamp stamp = fs.fileStamp(h.value).value;
        EXPECT_EQ(fs.close(h.value), 0);
        return stamp;
    }
    void reach(TallyAhead& ahead, int current, int questions) {
        const std::string answers = "/board/DATA/KWZVANSR." + std::to_string(current);
        const auto bytes = fs.readFile(answers).value_or("").size();
        ahead.reached(current, questions, "/board/DATA/KWZVOTE.QTN", answers, static_cast<std::int64_t>(bytes));
    }
    // The run before its first question: all three within reach, and the
    // workers done with them.
    void startAt(TallyAhead& ahead, test::WatchedAheadReads& workers) {
        reach(ahead, 0, 3);
        for (int n = 1; n <= 3; ++n) EXPECT_TRUE(countedAhead(workers, n)) << "question " << n << " never counted";
    }
};

TEST(TallyAhead, AnEarlyCountStandsOnlyForTheSameContentsAndAnswers) {
    AheadBoard board;
    test::WatchedAheadReads workers(*board.fs.aheadReads());
    TallyAhead ahead(workers, 2, 8, kEveryFile);
    board.startAt(ahead, workers);
    const auto first = ahead.take(1, board.opened(1), 6, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->byValue, (std::vector<std::int64_t>{1, 2, 3}));
    // A vote changed after the worker read the file, its length the same.
    const FileStamp before = board.opened(2);
    board.putAnswers(2, {1, 2, 0, 2, 1, 1});
    EXPECT_FALSE(ahead.take(2, board.opened(2), 6, 3));
    EXPECT_NE(before.words, board.opened(2).words);
    // The question's record changed its number of answers meanwhile.
    EXPECT_FALSE(ahead.take(3, board.opened(3), 6, 5));
    // Taken once: a second turn of the same question counts for itself.
    EXPECT_FALSE(ahead.take(1, board.opened(1), 6, 2));
}

// A read that failed a worker is kept for the run, with where it failed:
// the run must not read that file again to come out with a success. It
// stands only for the very file the worker read.
TEST(TallyAhead, AReadThatFailedAWorkerIsKeptForTheRunOfThatVeryFile) {
    AheadBoard board;
    test::BadPlaceAheadReads bad(*board.fs.aheadReads(), "/board/DATA/KWZVANSR.2", 7);
    test::WatchedAheadReads workers(bad);
    TallyAhead ahead(workers, 2, 8, kEveryFile);
    board.startAt(ahead, workers);
    const auto failed = ahead.failedRead(2, board.opened(2));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, EIO);
    EXPECT_EQ(failed->recordsBefore, 3) << "the 7 bytes before the bad place hold 3 whole records";
    EXPECT_FALSE(ahead.failedRead(1, board.opened(1)));
    EXPECT_FALSE(ahead.take(2, board.opened(2), 6, 3)) << "and no count";

    // Written since the worker read it: another file for the run, which reads it itself.
    AheadBoard rewritten;
    test::BadPlaceAheadReads alsoBad(*rewritten.fs.aheadReads(), "/board/DATA/KWZVANSR.2", 7);
    test::WatchedAheadReads others(alsoBad);
    TallyAhead later(others, 2, 8, kEveryFile);
    rewritten.startAt(later, others);
    rewritten.putAnswers(2, {1, 2, 0, 2, 1, 1});
    EXPECT_FALSE(later.failedRead(2, rewritten.opened(2)));
}

// The run opened the file, then the door rewrote it in place, the same
// length, while a worker was between its blocks: what the worker counted
// is half old, half new, though the file the run opened was the one it
// began to read. That count is never used.
TEST(TallyAhead, AFileRewrittenWhileAWorkerReadsItIsCountedByTheRun) {
    AheadBoard board;
    const std::size_t records = static_cast<std::size_t>(kScanBlockRecords) + 6;
    board.putAnswers(2, std::vector<std::int16_t>(records, 1));
    FileStamp openedByTheRun;
    MidRead reads(*board.fs.aheadReads(), "/board/DATA/KWZVANSR.2", [&] {
        openedByTheRun = board.opened(2);
        auto h = board.fs.open("/board/DATA/KWZVANSR.2", OpenAccess::ReadWrite, false);
        ASSERT_TRUE(h.ok());
        const std::uint8_t three[2] = {3, 0};
        for (std::uint64_t slot : {std::uint64_t{0}, std::uint64_t{records - 1}})
            EXPECT_EQ(board.fs.writeAt(h.value, slot * 2, three).value, 2u);
        EXPECT_EQ(board.fs.close(h.value), 0);
    });
    test::WatchedAheadReads workers(reads);
    TallyAhead ahead(workers, 2, 8, kEveryFile);
    board.startAt(ahead, workers);
    ASSERT_TRUE(reads.done()) << "the worker never read past the first block";

    EXPECT_FALSE(ahead.take(2, openedByTheRun, static_cast<std::int64_t>(records), 3));
    EXPECT_TRUE(ahead.take(3, board.opened(3), 6, 2)) << "the other questions' counts stand";
}

TEST(TallyAhead, ContentsWrittenWithinAClockTickAreNeverTrusted) {
    AheadBoard board;
    FreshlyWritten reads(*board.fs.aheadReads());
    test::WatchedAheadReads workers(reads);
    TallyAhead ahead(workers, 2, 8, kEveryFile);
    board.startAt(ahead, workers);
    EXPECT_FALSE(ahead.take(1, board.opened(1), 6, 2));
}

TEST(TallyAhead, NoWorkersNoEarlyCounts) {
    AheadBoard board;
    TallyAhead ahead(*board.fs.aheadReads(), 0, 8, kEveryFile);
    board.reach(ahead, 0, 3);
    EXPECT_FALSE(ahead.take(1, board.opened(1), 6, 2));
    EXPECT_EQ(aheadWorkersForJobs(1), 0);
    EXPECT_EQ(aheadWorkersForJobs(4), 3);
}

TEST(TallyAhead, EveryWorkerAskedForCountsAndNoneOutlivesTheTally) {
    AheadBoard board;
    MeetingReads reads(*board.fs.aheadReads(), 3);
    test::WatchedAheadReads workers(reads);
    {
        TallyAhead ahead(workers, 3, 3, kEveryFile);
        board.startAt(ahead, workers);
        EXPECT_EQ(reads.threadsMet(), 3u) << "three questions within reach, three workers at them at once";
        EXPECT_TRUE(ahead.take(3, board.opened(3), 6, 2));
        ahead.finish();
    }
    EXPECT_EQ(reads.stillOpen(), 0);
}

// However the workers are woken, once the run is at a question every
// question up to half a window beyond it has been counted (a woken worker
// has time to count it before the run needs it), and its count is there
// for the run to take.
TEST(TallyAhead, EveryQuestionIsCountedHalfAWindowBeforeTheRunNeedsIt) {
    constexpr int kQuestions = 30;
    constexpr int kWindow = 12;
    AheadBoard board(kQuestions);
    test::WatchedAheadReads workers(*board.fs.aheadReads());
    TallyAhead ahead(workers, 3, kWindow, kEveryFile);
    for (int n = 1; n <= kQuestions; ++n) {
        board.reach(ahead, n, kQuestions);
        for (int next = n + 1; next <= std::min(n + kWindow / 2, kQuestions); ++next) {
            ASSERT_TRUE(countedAhead(workers, next)) << "question " << next << " not counted with the run at " << n;
        }
        const auto counts = ahead.take(n, board.opened(n), 6, n == 2 ? 3 : 2);
        EXPECT_EQ(counts.has_value(), n > 1) << "question " << n;
    }
}

// Questions another node adds while the run is at the board's end are
// all there will be: workers idle since the last ones are woken for them
// at once, not once more have come. (Round after round, as a worker may
// not be asleep yet when the next ones come.)
TEST(TallyAhead, QuestionsAddedAtTheEndAreCountedAheadToo) {
    constexpr int kRounds = 12;
    constexpr int kWindow = 16;  // the board's end always within reach
    static_assert(1 + 2 * kRounds <= kRounds + kWindow);
    AheadBoard board(1 + 2 * kRounds);
    test::WatchedAheadReads workers(*board.fs.aheadReads());
    TallyAhead ahead(workers, 2, kWindow, kEveryFile);
    for (int round = 1; round <= kRounds; ++round) {
        const int questions = 1 + 2 * round;
        board.reach(ahead, round, questions);
        for (int n = questions - 1; n <= questions; ++n) {
            ASSERT_TRUE(countedAhead(workers, n)) << "question " << n << " added at the end, never counted";
        }
    }
}

TEST(TallyAhead, EndedAsItsWorkersStartLeavesNothingBehind) {
    for (int workers = 1; workers <= 4; ++workers) {
        AheadBoard board;
        MeetingReads reads(*board.fs.aheadReads(), 0);
        {
            TallyAhead ahead(reads, workers, 8, kEveryFile);
            ahead.reached(0, 3, "/board/DATA/KWZVOTE.QTN", "/board/DATA/KWZVANSR.0", 0);
        }  // stopped while the first worker may still be starting the others
        EXPECT_EQ(reads.stillOpen(), 0) << workers << " workers";
    }
}

// A worker pays only for big answers files, judged from the files the run
// opens: each big one sends the workers a window further on. So none ever
// starts where every file is small; where later files grow they start at
// the first big one; where files shrink they stop a window after the last.
TEST(TallyAhead, WorkersCountAheadOnlyAWindowPastAFileWorthIt) {
    constexpr int kQuestions = 10;
    constexpr int kWindow = 4;
    constexpr std::int64_t kWorthFrom = 100;  // bytes
    constexpr std::size_t kSmallRecords = 6;  // 12 bytes
    const std::set<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::set<int> allButTheFirst = {2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        const char* name;
        std::size_t bigRecords;
        std::set<int> big;
        std::set<int> countedAhead;
    };
    const Case cases[] = {
        {"small files", 60, {}, {}},
        {"big files", 60, all, allButTheFirst},
        {"small, then big", 60, {6, 7, 8, 9, 10}, {7, 8, 9, 10}},
        {"big, then small", 60, {1, 2}, {2, 3, 4, 5, 6}},
        {"one big among small", 60, {4}, {5, 6, 7, 8}},
        {"files one record short of the threshold", 49, all, {}},
        {"files of the threshold", 50, all, allButTheFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AheadBoard board(kQuestions);
        for (int n : c.big) board.putAnswers(n, std::vector<std::int16_t>(c.bigRecords, 1));
        OpenedByWorkers opened(*board.fs.aheadReads());
        test::WatchedAheadReads workers(opened);
        {
            TallyAhead ahead(workers, 2, kWindow, kWorthFrom);
            for (int n = 1; n <= kQuestions; ++n) {
                board.reach(ahead, n, kQuestions);
                // What the workers were given by now is counted before the run needs it.
                const auto given = [&](int next) {
                    return std::any_of(c.big.begin(), c.big.upper_bound(n),
                                       [&](int big) { return next <= big + kWindow; });
                };
                for (int next = n + 1; next <= std::min(n + kWindow / 2, kQuestions); ++next) {
                    if (c.countedAhead.count(next) && given(next)) {
                        ASSERT_TRUE(countedAhead(workers, next)) << "question " << next << ", the run at " << n;
                    }
                }
                const auto records = static_cast<std::int64_t>(c.big.count(n) ? c.bigRecords : kSmallRecords);
                const auto counts = ahead.take(n, board.opened(n), records, n == 2 ? 3 : 2);
                EXPECT_EQ(counts.has_value(), c.countedAhead.count(n) > 0) << "question " << n;
            }
            ahead.finish();
        }
        EXPECT_EQ(opened.answersFiles(), c.countedAhead);
        if (c.countedAhead.empty()) {
            EXPECT_EQ(opened.opened(), std::vector<std::string>{}) << "no file at all";
        }
    }
}

}  // namespace
}  // namespace kwz
