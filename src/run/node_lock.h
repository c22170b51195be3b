#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "files/clock.h"
#include "questions/run_context.h"

namespace kwz {

// The 24-bit generator of the wait's pauses; starts at 327680 every run.
class LockRandom {
public:
    float nextRandom();

private:
    std::uint32_t state_ = 327680;
};

// Thrown when another node holds the lock longer than --lock-timeout.
class LockTimeout : public std::runtime_error {
public:
    LockTimeout(std::int16_t holder, std::chrono::seconds waited);
    std::int16_t holder() const { return holder_; }

private:
    std::int16_t holder_;
};

struct LockOptions {
    std::optional<std::chrono::seconds> timeout;  // none: wait as long as it takes
};

// The door's lock file FILELOCK.KWZ in dataDir: the wait for it, holding it
// while the run works, and its removal.
class NodeLock {
public:
    NodeLock(RunContext& ctx, Clock& clock, LockOptions options = {});

    void waitForLock();
    void closeAllAndWaitForLock();
    // Creates FILELOCK.KWZ holding nodeNumber, fully written before its name appears.
    void takeLock();
    // End of a run: removes the lock file.
    void releaseLock();
    // After a fatal error: keeps the lock while a compaction is half done, else releases it.
    // Returns true when the lock was kept.
    bool releaseAfterFatal();

    std::int16_t lockHolder() const { return lockHolder_; }
    bool held() const { return held_; }
    Clock::Duration waited() const { return waited_; }

private:
    RunContext& ctx_;
    Clock& clock_;
    LockOptions options_;
    LockRandom random_;
    std::int16_t lockHolder_ = 0;
    bool held_ = false;
    Clock::Duration waited_{};
};

}  // namespace kwz
