#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <memory>

#include "files/quiet_thread.h"

namespace kwz {

namespace {

#ifdef __linux__
// Linux queues a new thread on its creator's processor, and while the
// creator keeps working there the thread waits for the next rebalancing,
// a millisecond or more, though other processors stand idle. So the new
// thread is sent off its creator's processor at once, and once it runs it
// takes back every processor its creator may use.
struct Placement {
    cpu_set_t allowed;
    std::atomic<bool> placed{false};
};

std::shared_ptr<Placement> placementOfCaller() {
    auto placement = std::make_shared<Placement>();
    if (::sched_getaffinity(0, sizeof placement->allowed, &placement->allowed) != 0) return nullptr;
    return placement;
}

void sendOffCaller(std::thread& thread, Placement& placement) {
    cpu_set_t others = placement.allowed;
    const int here = ::sched_getcpu();
    if (here >= 0 && here < CPU_SETSIZE) CPU_CLR(here, &others);
    if (CPU_COUNT(&others) > 0) (void)::pthread_setaffinity_np(thread.native_handle(), sizeof others, &others);
    placement.placed.store(true, std::memory_order_release);
    placement.placed.notify_one();
}

void takeBackAll(Placement& placement) {
    placement.placed.wait(false, std::memory_order_acquire);
    (void)::sched_setaffinity(0, sizeof placement.allowed, &placement.allowed);
}
#endif

}  // namespace

std::thread startQuietThread(std::function<void()> work) {
    sigset_t stopSignals, before;
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, signal);
    // A new thread starts with its creator's mask.
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
    struct RestoreMask {
        const sigset_t& mask;
        ~RestoreMask() { ::pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
#ifdef __linux__
    if (auto placement = placementOfCaller()) {
        std::thread thread([placement, work = std::move(work)] {
            takeBackAll(*placement);
            work();
        });
        sendOffCaller(thread, *placement);
        return thread;
    }
#endif
    return std::thread(std::move(work));
}

}  // namespace kwz
