#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kwz {

// Closes descriptors on threads of its own, so that what a last close does
// (freeing a deleted file's blocks, with its discards) is off the caller's
// thread. The frees mostly wait for the disk, so a few threads overlap
// them; they start as descriptors come (where none can be started, hand()
// closes at once). Hand-overs and drains come from one thread at a time.
class BackgroundCloser {
public:
    BackgroundCloser() = default;
    BackgroundCloser(const BackgroundCloser&) = delete;
    BackgroundCloser& operator=(const BackgroundCloser&) = delete;
    // Closes everything still handed over, then ends the threads.
    ~BackgroundCloser();

    void hand(int fd);
    // Returns once every descriptor handed over is closed. True when any was
    // handed over since the last drain: the host may have more room now than
    // a call made before this drain found.
    bool drain();
    // Drains and ends the threads; a later hand-over starts them again.
    void stop();

private:
    void startAnother();
    void work();
    void closeHere();

    std::mutex mutex_;
    std::condition_variable wake_;  // the closers: work or the stop
    std::condition_variable done_;  // drains: everything closed
    std::vector<int> waiting_;
    std::uint64_t handed_ = 0;
    std::uint64_t closed_ = 0;
    std::uint64_t drainedUpTo_ = 0;  // handed_ at the last drain
    int idle_ = 0;                   // closers waiting on wake_
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kwz
