#include "files/quiet_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

namespace kwz {
namespace {

struct Seen {
    sigset_t signals;
#ifdef __linux__
    cpu_set_t processors;
#endif
};

Seen seenByAQuietThread() {
    Seen seen{};
    std::thread thread = startQuietThread([&seen] {
        ::pthread_sigmask(SIG_BLOCK, nullptr, &seen.signals);
#ifdef __linux__
        ::sched_getaffinity(0, sizeof seen.processors, &seen.processors);
#endif
    });
    thread.join();
    return seen;
}

TEST(QuietThread, TakesNoStopSignalAndLeavesItsCreatorsAsTheyWere) {
    sigset_t before, after;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &before);
    const Seen seen = seenByAQuietThread();
    ::pthread_sigmask(SIG_BLOCK, nullptr, &after);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EQ(sigismember(&seen.signals, signal), 1) << "signal " << signal;
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << "signal " << signal;
    }
}

#ifdef __linux__
std::vector<int> processorsIn(const cpu_set_t& set) {
    std::vector<int> numbers;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) numbers.push_back(cpu);
    return numbers;
}

// The thread is started away from its creator's processor, but once it
// runs it may use every processor its creator may, however few: none is
// taken from it for good, and its creator keeps its own.
TEST(QuietThread, MayUseEveryProcessorItsCreatorMay) {
    cpu_set_t mine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    const std::vector<int> all = processorsIn(mine);
    struct Case {
        std::string name;
        std::vector<int> creator;
    };
    std::vector<Case> cases = {{"every processor", all}, {"one processor", {all.front()}}};
    if (all.size() >= 2) cases.push_back({"two processors", {all[0], all[1]}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> seen, creatorAfter;
        // A creator of its own, so the test's thread keeps its processors.
        std::thread creator([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : c.creator) CPU_SET(cpu, &set);
            ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
            seen = processorsIn(seenByAQuietThread().processors);
            ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
            creatorAfter = processorsIn(set);
        });
        creator.join();
        EXPECT_EQ(seen, c.creator);
        EXPECT_EQ(creatorAfter, c.creator);
    }
}
#endif

}  // namespace
}  // namespace kwz
