#pragma once

#include "night/nightly_run.h"
#include "questions/run_observer.h"

namespace kwz {

// Something the nightly run leaves beside the board's files for the sysop
// (the JSON report, the results site, the CSV, the metrics): checked
// before the run touches anything, told the run's events while it goes,
// and written once the run is over.
class RunOutput {
public:
    virtual ~RunOutput() = default;

    // Before the run: whether the output cannot be written (the reason is
    // said on the error stream); the run then does not start.
    virtual bool refused() = 0;

    // What listens to the run for it; called once refused() said no.
    virtual RunObserver& observer() = 0;

    // After the run: writes the output (or says why not) and returns the
    // run's exit status, made 1 when a completed run's output failed.
    virtual int finish(const RunOutcome& outcome, int status) = 0;
};

}  // namespace kwz
