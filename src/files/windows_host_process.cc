/*
 * Tells the machine's name, this process's id and whether a given process still runs, through one
 * shared object without state.
 */
#include <windows.h>

#include "files/host_process.h"

namespace kwz {

namespace {

class WindowsProcesses : public HostProcesses {
public:
    std::string hostName() override {
        char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD size = sizeof name;
        if (!::GetComputerNameA(name, &size)) return "unknown";
        return std::string(name, size);
    }
    std::int64_t processId() override { return static_cast<std::int64_t>(::GetCurrentProcessId()); }
    bool running(std::int64_t processId) override {
        // Ids are DWORDs: unchecked, 4294967300 would be cast to 4 and ask about another process.
        if (processId <= 0 || processId > 0xFFFFFFFF) return false;
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
        if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // refused: it runs
        // An ended process still opens while another handle to it remains; its object is
        // signalled, so a zero wait tells.
        const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        ::CloseHandle(process);
        return !ended;
    }
};

}  // namespace

HostProcesses& systemProcesses() {
    static WindowsProcesses processes;
    return processes;
}

}  // namespace kwz
