#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace kwz {

// Asked at the points where the run may stop without harm: the number of
// the signal that asked it to stop, or 0.
using StopCheck = std::function<int()>;

// Thrown at a safe point once a signal has asked the run to stop.
class RunStopped : public std::runtime_error {
public:
    explicit RunStopped(int signal);
    int signal() const { return signal_; }

private:
    int signal_;
};

// Throws RunStopped when the check says a signal has come (an empty check never does).
void stopIfAsked(const StopCheck& check);

// "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
std::string signalName(int signal);

}  // namespace kwz
