#include "files/posix_background_closer.h"

#include <unistd.h>

#include <system_error>

namespace kwz {

namespace {

// A sleeping closer is woken for this many at once: a wake costs the
// caller about as much as a close it saves.
constexpr std::size_t kWakeBatch = 16;

}  // namespace

BackgroundCloser::~BackgroundCloser() { stop(); }

void BackgroundCloser::hand(int fd) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(fd);
        ++handed_;
        // A busy closer takes the newcomers with its next batch.
        wake = idle_ && waiting_.size() >= kWakeBatch;
        if (wake) idle_ = false;
    }
    if (thread_.joinable()) {
        if (wake) wake_.notify_one();
        return;
    }
    try {
        thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        closeHere();  // no thread to be had: the caller closes, as without one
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
    if (idle_ && !waiting_.empty()) {
        idle_ = false;
        wake_.notify_one();
    }
    done_.wait(lock, [&] { return closed_ == handed_; });
    const bool freedAny = drainedUpTo_ != handed_;
    drainedUpTo_ = handed_;
    return freedAny;
}

void BackgroundCloser::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        idle_ = false;
    }
    wake_.notify_one();
    thread_.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    drainedUpTo_ = handed_;
}

void BackgroundCloser::work() {
    std::vector<int> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (waiting_.empty()) {
            if (stopping_) return;
            idle_ = true;
            wake_.wait(lock, [&] { return !idle_; });  // a batch, a drain or the stop
            continue;
        }
        batch.swap(waiting_);
        lock.unlock();
        // Linux frees a descriptor even when close reports an error; a
        // deleted file's close has nothing left to report.
        for (int fd : batch) ::close(fd);
        lock.lock();
        closed_ += batch.size();
        batch.clear();
        done_.notify_all();
    }
}

}  // namespace kwz
