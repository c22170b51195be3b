#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/clock.h"
#include "files/host_process.h"
#include "questions/run_context.h"

namespace kwz {

// dataDir + KWZRUN.LCK: the run lock of a board that lies on a share.
std::string runLockName(const RunContext& ctx);

// A run keeps its run lock fresh at least this often while it works ...
inline constexpr std::chrono::seconds kRunLockRefresh{30};
// ... and one that has not changed for this long, as a waiting run's own
// clock counts it, belongs to a run that has ended without removing it.
inline constexpr std::chrono::minutes kRunLockStale{10};

// What a run lock says of the run that holds it.
struct RunLockHolder {
    std::string host;
    std::int64_t processId = 0;
    std::int64_t node = 0;
    std::string started;
    std::uint64_t refreshed = 0;
};
std::optional<RunLockHolder> parseRunLock(std::string_view text);
std::string runLockText(const RunLockHolder& holder);
// "node 1, process 4242 on bbs1, started 2024-03-15T04:30:00Z".
std::string describeRunLock(const RunLockHolder& holder);
// The run lock's bytes; none when there is none. A RunError when it cannot be read.
std::optional<std::string> readRunLock(RunContext& ctx);

// What --check tells of a run lock it finds.
enum class RunLockState { Live, EndedOnThisHost, Unreadable };
RunLockState judgeRunLock(const std::optional<RunLockHolder>& holder, HostProcesses& processes);

// One kwzmaint run per board where the host's directory lock holds only
// within one mount (a share reached by two machines, or by one machine
// through two mounts): a file made exclusively, which the file server
// decides. It names its run (host, process, node, start), is rewritten
// while the run works, and is taken over only when its host is this one
// and its process has ended, or when it has not changed for kRunLockStale.
class RunLock {
public:
    RunLock(RunContext& ctx, Clock& clock, HostProcesses& processes);

    enum class Attempt { Taken, HeldByAnotherRun };
    Attempt tryTake();
    bool held() const { return held_; }
    // Rewrites the lock, at most once per kRunLockRefresh; never fails the run.
    void keepFresh();
    // Removes it while it is still this run's; never fails the run.
    void release();
    // The run that holds it, as the last look found it.
    const std::optional<RunLockHolder>& holder() const { return holder_; }

private:
    std::string hostPath() const;
    bool stale(const std::string& text);
    bool create();
    bool writeLock(FileSystem::Handle handle);
    bool stillOurs();

    RunContext& ctx_;
    Clock& clock_;
    HostProcesses& processes_;
    RunLockHolder own_;
    bool held_ = false;
    Clock::TimePoint lastRefresh_{};
    std::optional<RunLockHolder> holder_;
    std::optional<std::string> watchedText_;  // the lock another run holds, as first seen unchanged
    Clock::TimePoint watchedSince_{};
};

}  // namespace kwz
