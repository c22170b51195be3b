/*
 * Words a run's outcome in two ways: a phrase for people, with the code, node or signal behind it,
 * and a fixed word for programs. Both switch on the status and split a completed run by noBoard,
 * so a new status needs a case in each.
 */
#include "report/outcome_text.h"

namespace kwz {

namespace {

std::string outcomeWords(const RunOutcome& outcome) {
    switch (outcome.status) {
        case RunStatus::Completed: return outcome.noBoard ? "no board found" : "completed";
        case RunStatus::Fatal:
            // A fatal run may carry no error; the code is then left out.
            return outcome.error ? "fatal error " + std::to_string(outcome.error->code()) : std::string("fatal error");
        case RunStatus::LockTimeout: return "lock timeout (node " + std::to_string(outcome.lockHolder) + ")";
        case RunStatus::Stopped: return "stopped by " + signalName(outcome.signal);
    }
    return "fatal error";
}

}  // namespace

std::string outcomeText(const RunOutcome& outcome, int exitStatus) {
    return outcomeWords(outcome) + ", exit status " + std::to_string(exitStatus);
}

const char* outcomeName(const RunOutcome& outcome) {
    switch (outcome.status) {
        case RunStatus::Completed: return outcome.noBoard ? "noBoard" : "completed";
        case RunStatus::Fatal: return "fatal";
        case RunStatus::LockTimeout: return "lockTimeout";
        case RunStatus::Stopped: return "stopped";
    }
    return "fatal";
}

}  // namespace kwz
