#include "files/posix_background_closer.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "files/quiet_thread.h"

namespace kwz {

namespace {

// A sleeping closer is woken for this many at once (a wake costs the caller
// about as much as a close it saves), and takes no more than that at a time,
// so the others find work too.
constexpr std::size_t kBatch = 16;
// Enough to keep a disk's discards overlapping.
constexpr std::size_t kMaxThreads = 4;
// What a sysop sees in `top -H` or `ps -L`, and what the tests count.
constexpr const char* kThreadName = "kwz-closer";

}  // namespace

BackgroundCloser::~BackgroundCloser() { stop(); }

void BackgroundCloser::hand(int fd) {
    bool wake = false;
    bool another = false;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(fd);
        ++handed_;
        // A busy closer takes the newcomers with its next batch.
        wake = idle_ > 0 && waiting_.size() >= kBatch;
        another = threads_.size() < kMaxThreads && idle_ == 0 && (threads_.empty() || waiting_.size() >= kBatch);
    }
    if (wake) wake_.notify_one();
    if (another) startAnother();
}

void BackgroundCloser::startAnother() {
    try {
        threads_.push_back(startQuietThread([this] { work(); }));
    } catch (const std::system_error&) {
        if (threads_.empty()) closeHere();  // no thread to be had: the caller closes, as without one
    }
}

void BackgroundCloser::closeHere() {
    std::lock_guard lock(mutex_);
    for (int fd : waiting_) ::close(fd);
    closed_ += waiting_.size();
    waiting_.clear();
}

bool BackgroundCloser::drain() {
    std::unique_lock lock(mutex_);
    if (!waiting_.empty()) wake_.notify_all();
    done_.wait(lock, [&] { return closed_ == handed_; });
    const bool freedAny = drainedUpTo_ != handed_;
    drainedUpTo_ = handed_;
    return freedAny;
}

void BackgroundCloser::stop() {
    if (threads_.empty()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    drainedUpTo_ = handed_;
}

void BackgroundCloser::work() {
#ifdef __linux__
    (void)::pthread_setname_np(::pthread_self(), kThreadName);
#endif
    std::vector<int> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (waiting_.empty()) {
            if (stopping_) return;
            ++idle_;
            // A batch, a drain or the stop.
            wake_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
            --idle_;
            continue;
        }
        const std::size_t take = std::min(waiting_.size(), kBatch);
        batch.assign(waiting_.end() - static_cast<std::ptrdiff_t>(take), waiting_.end());
        waiting_.resize(waiting_.size() - take);
        lock.unlock();
        // Linux frees a descriptor even when close reports an error; a
        // deleted file's close has nothing left to report.
        for (int fd : batch) ::close(fd);
        lock.lock();
        closed_ += batch.size();
        if (closed_ == handed_) done_.notify_all();
    }
}

}  // namespace kwz
