#include "results/tally_ahead.h"

#include <gtest/gtest.h>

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

namespace kwz {
namespace {

using test::TestBoard;

// The in-memory reads, with stamps as a host gives them right after a write:
// not settled, so equal words would prove nothing.
class FreshlyWritten : public AheadReads {
public:
    explicit FreshlyWritten(AheadReads& inner) : inner_(inner) {}
    HostResult<Handle> open(const std::string& path) override { return inner_.open(path); }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return inner_.readAt(h, offset, buffer);
    }
    HostResult<FileStamp> stamp(Handle h) override {
        auto stamp = inner_.stamp(h);
        stamp.value.settled = false;
        return stamp;
    }
    void close(Handle h) override { inner_.close(h); }

private:
    AheadReads& inner_;
};

// Holds every thread at its open until `threads` threads have come (or,
// once, a while has passed), and counts the handles still open.
class MeetingReads : public AheadReads {
public:
    MeetingReads(AheadReads& inner, std::size_t threads) : inner_(inner), threads_(threads) {}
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
        auto opened = inner_.open(path);
        if (opened.ok()) ++open_;
        return opened;
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return inner_.readAt(h, offset, buffer);
    }
    HostResult<FileStamp> stamp(Handle h) override { return inner_.stamp(h); }
    void close(Handle h) override {
        --open_;
        inner_.close(h);
    }
    std::size_t threadsMet() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return met_.size();
    }
    int stillOpen() const { return open_; }

private:
    AheadReads& inner_;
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
class MidRead : public AheadReads {
public:
    MidRead(AheadReads& inner, std::string path, std::function<void()> meanwhile)
        : inner_(inner), path_(std::move(path)), meanwhile_(std::move(meanwhile)) {}
    HostResult<Handle> open(const std::string& path) override {
        auto opened = inner_.open(path);
        if (opened.ok() && path == path_) watched_ = opened.value;
        return opened;
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (h == watched_ && offset > 0 && meanwhile_) std::exchange(meanwhile_, nullptr)();
        return inner_.readAt(h, offset, buffer);
    }
    HostResult<FileStamp> stamp(Handle h) override { return inner_.stamp(h); }
    void close(Handle h) override { inner_.close(h); }
    bool done() const { return !meanwhile_; }

private:
    AheadReads& inner_;
    std::string path_;
    std::function<void()> meanwhile_;
    std::atomic<Handle> watched_{-1};
};

struct AheadBoard : TestBoard {
    AheadBoard() {
        putQuestions(
            {question("One?", "010124", 2, 1), question("Two?", "010124", 3, 1), question("Three?", "010124", 2, 1)});
        for (int n = 1; n <= 3; ++n) putAnswers(n, {1, 2, 0, 2, 1, 2});
    }
    // The stamp of the answers file as the run's own open sees it.
    FileStamp opened(int n) {
        auto h = fs.open("/board/DATA/KWZVANSR." + std::to_string(n), OpenAccess::Read, false);
        FileStamp stamp = fs.fileStamp(h.value).value;
        EXPECT_EQ(fs.close(h.value), 0);
        return stamp;
    }
    void startAt(TallyAhead& ahead) {
        ahead.reached(0, 3, "/board/DATA/KWZVOTE.QTN", "/board/DATA/KWZVANSR.0");
        ahead.waitUntilCounted(3);
    }
};

TEST(TallyAhead, AnEarlyCountStandsOnlyForTheSameContentsAndAnswers) {
    AheadBoard board;
    TallyAhead ahead(*board.fs.aheadReads(), 2, 8);
    board.startAt(ahead);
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
    TallyAhead ahead(reads, 2, 8);
    board.startAt(ahead);
    ASSERT_TRUE(reads.done()) << "the worker never read past the first block";

    EXPECT_FALSE(ahead.take(2, openedByTheRun, static_cast<std::int64_t>(records), 3));
    EXPECT_TRUE(ahead.take(3, board.opened(3), 6, 2)) << "the other questions' counts stand";
}

TEST(TallyAhead, ContentsWrittenWithinAClockTickAreNeverTrusted) {
    AheadBoard board;
    FreshlyWritten reads(*board.fs.aheadReads());
    TallyAhead ahead(reads, 2, 8);
    board.startAt(ahead);
    EXPECT_FALSE(ahead.take(1, board.opened(1), 6, 2));
}

TEST(TallyAhead, NoWorkersNoEarlyCounts) {
    AheadBoard board;
    TallyAhead ahead(*board.fs.aheadReads(), 0, 8);
    board.startAt(ahead);
    EXPECT_FALSE(ahead.take(1, board.opened(1), 6, 2));
    EXPECT_EQ(aheadWorkersForJobs(1), 0);
    EXPECT_EQ(aheadWorkersForJobs(4), 3);
}

TEST(TallyAhead, EveryWorkerAskedForCountsAndNoneOutlivesTheTally) {
    AheadBoard board;
    MeetingReads reads(*board.fs.aheadReads(), 3);
    {
        TallyAhead ahead(reads, 3, 3);
        board.startAt(ahead);
        EXPECT_EQ(reads.threadsMet(), 3u) << "three questions within reach, three workers at them at once";
        EXPECT_TRUE(ahead.take(3, board.opened(3), 6, 2));
        ahead.finish();
    }
    EXPECT_EQ(reads.stillOpen(), 0);
}

TEST(TallyAhead, EndedAsItsWorkersStartLeavesNothingBehind) {
    for (int workers = 1; workers <= 4; ++workers) {
        AheadBoard board;
        MeetingReads reads(*board.fs.aheadReads(), 0);
        {
            TallyAhead ahead(reads, workers, 8);
            ahead.reached(0, 3, "/board/DATA/KWZVOTE.QTN", "/board/DATA/KWZVANSR.0");
        }  // stopped while the first worker may still be starting the others
        EXPECT_EQ(reads.stillOpen(), 0) << workers << " workers";
    }
}

}  // namespace
}  // namespace kwz
