/*
 * Answers through POSIX calls what this machine is called, which process this is and whether a
 * given process still runs, from one object without state.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "files/host_process.h"

namespace kwz {

namespace {

class PosixProcesses : public HostProcesses {
public:
    std::string hostName() override {
        char name[HOST_NAME_MAX + 1] = {};
        if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
        return name;
    }
    std::int64_t processId() override { return ::getpid(); }
    bool running(std::int64_t processId) override {
        // Zero and negative numbers make kill address process groups, and one above INT_MAX would
        // change in the cast.
        if (processId <= 0 || processId > INT_MAX) return false;
        // EPERM: it runs, as another user.
        return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH;
    }
};

}  // namespace

HostProcesses& systemProcesses() {
    static PosixProcesses processes;
    return processes;
}

}  // namespace kwz
