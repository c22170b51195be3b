#include <pthread.h>
#include <signal.h>

#include "files/quiet_thread.h"

namespace kwz {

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
    return std::thread(std::move(work));
}

}  // namespace kwz
