#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kwz::test {

// A bound on a wait that only the code under test can end (a lock given
// back, a thread started, a timeout that fires): should the code be broken
// so that it never ends, the test program fails with a message once
// `limit` has passed, instead of hanging until ctest's own limit. Nothing
// can be unwound past a thread that never returns, so the program ends
// there and then; a wait that ends in time costs nothing more.
class Deadline {
public:
    Deadline(std::chrono::seconds limit, std::string what) : what_(std::move(what)) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (test) what_ = std::string(test->test_suite_name()) + "." + test->name() + ": " + what_;
        watchdog_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
            std::fflush(stdout);
            std::fprintf(stderr, "%s did not end within %lld s: failed\n", what_.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
        });
    }
    ~Deadline() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watchdog_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watchdog_;
};

}  // namespace kwz::test
