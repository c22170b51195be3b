#pragma once

#include <cstdint>
#include <string>

namespace kwz {

// This process as other machines reaching the same board may know it, and
// whether a process of this machine still runs: what tells a run lock left
// by a run that has ended from one whose run still works.
class HostProcesses {
public:
    virtual ~HostProcesses() = default;
    virtual std::string hostName() = 0;
    virtual std::int64_t processId() = 0;
    // False only when the host says no such process runs.
    virtual bool running(std::int64_t processId) = 0;
};

// The machine the program runs on.
HostProcesses& systemProcesses();

}  // namespace kwz
