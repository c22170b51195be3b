#include "results/tally_ahead.h"

#include <algorithm>
#include <span>
#include <system_error>

#include "files/quiet_thread.h"
#include "questions/question_files.h"
#include "questions/question_record.h"
#include "results/slot_histogram.h"

namespace kwz {

namespace {

constexpr std::size_t kBlockBytes = static_cast<std::size_t>(kScanBlockRecords) * 2;

// Closes the ahead handle however the count ends.
struct AheadFile {
    AheadReads& reads;
    AheadReads::Handle handle;
    ~AheadFile() { reads.close(handle); }
};

std::optional<std::int32_t> totalAnswersOf(AheadReads& reads, const std::string& questionFile, std::int32_t number) {
    auto opened = reads.open(questionFile);
    if (!opened.ok()) return std::nullopt;
    AheadFile file{reads, opened.value};
    QuestionRecord record;
    const auto offset = static_cast<std::uint64_t>(number - 1) * QuestionRecord::kSize;
    auto got = reads.readAt(file.handle, offset, record.bytes);
    if (!got.ok() || got.value != record.bytes.size()) return std::nullopt;
    return record.totalAnswers();
}

// The answers file's name beside the one the run opened: the same
// directory, the name the run forms first for question `number`.
std::string answersDirOf(const std::string& answersFilePath) {
    const auto cut = answersFilePath.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : answersFilePath.substr(0, cut + 1);
}

}  // namespace

int aheadWorkersForJobs(int jobs) { return std::max(jobs - 1, 0); }

TallyAhead::TallyAhead(AheadReads& reads, int workers, int window, std::int64_t worthFromBytes)
    : reads_(reads), workerCount_(std::max(workers, 0)), window_(std::max(window, 1)),
      worthFromBytes_(std::max<std::int64_t>(worthFromBytes, 0)) {}

TallyAhead::~TallyAhead() {
    finish();
    if (firstWorker_.joinable()) firstWorker_.join();
}

void TallyAhead::finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workToDo_.notify_all();
}

void TallyAhead::start() {
    if (firstWorker_.joinable() || workerCount_ == 0) return;
    try {
        firstWorker_ = startQuietThread([this] { startTheOthersThenWork(); });
    } catch (const std::system_error&) {
        // No thread at all: the run counts every question itself.
    }
}

void TallyAhead::startTheOthersThenWork() {
    try {
        // Each where it starts at once, not behind this worker's own count.
        for (int i = 1; i < workerCount_; ++i) otherWorkers_.push_back(startQuietThread([this] { work(); }));
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones there count the rest.
    }
    work();
    for (auto& worker : otherWorkers_) worker.join();
}

// What pays is judged from the files the run opens itself, whose length
// comes with the open: a look ahead would cost the very calls it is to
// spare. Each file worth it sends the workers a window further on, so a
// board whose later questions grow gets them at its first big file; after
// a file not worth it they finish what they were given and go no further
// until the next big one; a board of small questions never starts them.
void TallyAhead::reached(std::int32_t current, std::int32_t questionCount, const std::string& questionFilePath,
                         const std::string& answersFilePath, std::int64_t answersBytes) {
    const bool worthIt = answersBytes >= worthFromBytes_;
    std::int32_t newWork = 0;
    std::int32_t waiting = 0;
    bool atEnd = false;
    bool stretchEnded = false;  // the first file not worth it after one that was
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::int32_t before = std::max(limit_ - nextToTake_ + 1, 0);  // questions waiting for a worker
        questionFile_ = questionFilePath;
        answersDir_ = answersDirOf(answersFilePath);
        current_ = current;
        if (worthIt) {
            limit_ = static_cast<std::int32_t>(
                std::min<std::int64_t>(questionCount, static_cast<std::int64_t>(current) + window_));
        }
        nextToTake_ = std::max(nextToTake_, current + 1);
        // Counts the run has gone past are of no more use.
        early_.erase(early_.begin(), early_.lower_bound(current));
        waiting = std::max(limit_ - nextToTake_ + 1, 0);
        newWork = waiting - before;
        atEnd = limit_ >= questionCount;
        stretchEnded = lastWorthIt_ && !worthIt;
        lastWorthIt_ = worthIt;
    }
    if (worthIt && current < questionCount) start();
    // Each question brings one more within reach, and waking a sleeping
    // worker costs the run's thread a good part of what the worker saves it:
    // the workers are woken together once half the window waits for them,
    // so each question is still taken half a window before the run needs it.
    // At the end of the board, or after a file not worth it, nothing more
    // comes for now, so what there is goes now.
    if ((newWork > 0 && (waiting >= std::max(window_ / 2, 1) || atEnd)) || (stretchEnded && waiting > 0)) {
        workToDo_.notify_all();
    }
}

std::optional<VoteCounts> TallyAhead::take(std::int32_t number, const FileStamp& opened, std::int64_t records,
                                           std::int32_t totalAnswers) {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto found = early_.find(number);
    if (found == early_.end()) {
        // No worker has it: the run counts it, and no worker starts it now.
        nextToTake_ = std::max(nextToTake_, number + 1);
        return std::nullopt;
    }
    // A worker still at it is not waited for (the host may have put it
    // aside): its count is dropped and the run counts the question itself.
    std::optional<VoteCounts> counts;
    const Early& early = found->second;
    if (early.done && early.counts && early.stamp.settled && early.stamp.sameAs(opened) &&
        early.totalAnswers == totalAnswers && early.counts->records == records) {
        counts = std::move(found->second.counts);
    }
    early_.erase(found);
    return counts;
}

std::optional<TallyAhead::FailedRead> TallyAhead::failedRead(std::int32_t number, const FileStamp& opened) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = early_.find(number);
    if (found == early_.end() || !found->second.done || !found->second.failedRead) return std::nullopt;
    const Early& early = found->second;
    if (!early.stamp.settled || !early.stamp.sameAs(opened)) return std::nullopt;
    return early.failedRead;
}

void TallyAhead::work() {
    std::vector<std::uint8_t> block(kBlockBytes);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workToDo_.wait(lock, [&] { return stopping_ || nextToTake_ <= limit_; });
        if (stopping_) return;
        const std::int32_t number = nextToTake_++;
        early_[number];  // taken: the run waits for it rather than count it twice
        const std::string questionFile = questionFile_;
        const std::string answersDir = answersDir_;
        lock.unlock();
        Early early;
        std::optional<AheadReads::Handle> answersFile;
        try {
            early = countAhead(number, questionFile, answersDir, block, answersFile);
        } catch (...) {
            early = Early{};  // out of memory, say: no count, the run makes its own
        }
        early.done = true;
        lock.lock();
        if (auto slot = early_.find(number); slot != early_.end()) slot->second = std::move(early);
        // Closed once its count is there to take: a worker done with a file
        // has always left what it found for the run.
        if (answersFile) {
            lock.unlock();
            reads_.close(*answersFile);
            lock.lock();
        }
    }
}

TallyAhead::Early TallyAhead::countAhead(std::int32_t number, const std::string& questionFile,
                                         const std::string& answersDir, std::vector<std::uint8_t>& block,
                                         std::optional<AheadReads::Handle>& answersFile) {
    Early early;
    const auto totalAnswers = totalAnswersOf(reads_, questionFile, number);
    if (!totalAnswers) return early;
    auto opened = reads_.open(answersDir + leafNameOf(QuestionFileKind::AnswersFile, std::to_string(number)));
    if (!opened.ok()) return early;
    answersFile = opened.value;
    const AheadReads::Handle file = opened.value;
    auto before = reads_.stamp(file);
    if (!before.ok() || !before.value.settled) return early;
    VoteCounts counts = VoteCounts::forAnswers(*totalAnswers);
    std::uint64_t offset = 0;
    for (;;) {
        auto got = reads_.readAt(file, offset, block);
        if (!got.ok()) {
            // Kept for the run, which must not read the file again to pass for a success.
            early.failedRead = FailedRead{got.error, static_cast<std::int64_t>((offset + got.value) / 2)};
            early.stamp = std::move(before.value);
            return early;
        }
        countSlots(std::span<const std::uint8_t>(block.data(), got.value & ~std::size_t{1}), counts.byValue);
        offset += got.value;
        if (got.value < block.size()) break;
    }
    auto after = reads_.stamp(file);
    if (!after.ok() || !after.value.sameAs(before.value)) return early;
    counts.records = static_cast<std::int64_t>(offset / 2);
    early.counts = std::move(counts);
    early.stamp = std::move(before.value);
    early.totalAnswers = *totalAnswers;
    return early;
}

}  // namespace kwz
