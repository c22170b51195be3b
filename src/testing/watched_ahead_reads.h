#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "testing/forwarding_ahead_reads.h"

namespace kwz::test {

// Forwards the workers' reads and notes each file a worker is done with
// (closed, or failed to open), so a test can wait for the workers instead
// of hoping the host schedules them in time.
class WatchedAheadReads : public ForwardingAheadReads {
public:
    using ForwardingAheadReads::ForwardingAheadReads;

    HostResult<Handle> open(const std::string& path) override {
        auto opened = ForwardingAheadReads::open(path);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (opened.ok()) {
            open_[opened.value] = path;
        } else {
            doneWith(path);
        }
        return opened;
    }
    void close(Handle h) override {
        // Forgotten before the close: the host may give the handle's number
        // to another worker's open as soon as it is closed.
        std::string path;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (auto found = open_.find(h); found != open_.end()) {
                path = std::move(found->second);
                open_.erase(found);
            }
        }
        ForwardingAheadReads::close(h);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!path.empty()) doneWith(path);
    }

    // Waits until a worker is done with the file of this name (its last
    // part, whatever directory), for at most `within`: false if none was.
    bool waitUntilDone(const std::string& fileName, std::chrono::milliseconds within) {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, within, [&] { return timesDone_.count(fileName) > 0; });
    }

private:
    void doneWith(const std::string& path) {
        const auto cut = path.find_last_of("/\\");
        ++timesDone_[cut == std::string::npos ? path : path.substr(cut + 1)];
        done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    std::map<Handle, std::string> open_;
    std::map<std::string, int> timesDone_;
};

}  // namespace kwz::test
