/*
 * Turns a stop signal reported by the check into a RunStopped exception that carries its number
 * and name.
 */
#include "night/run_stop.h"

#include <csignal>

namespace kwz {

RunStopped::RunStopped(int signal) : std::runtime_error("stopped by " + signalName(signal)), signal_(signal) {}

void stopIfAsked(const StopCheck& check) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (!check) return;
    if (const int signal = check()) throw RunStopped(signal);
}

std::string signalName(int signal) {
    if (signal == SIGTERM) return "SIGTERM";
    if (signal == SIGINT) return "SIGINT";
#ifdef SIGHUP
    // Not every platform defines SIGHUP.
    if (signal == SIGHUP) return "SIGHUP";
#endif
    return "signal " + std::to_string(signal);
}

}  // namespace kwz
