#pragma once

#include "app/command_line.h"
#include "app/host.h"
#include "app/metrics_file.h"
#include "app/run_output.h"
#include "app/wiring.h"
#include "report/night_figures.h"

namespace kwz {

// --metrics FILE: the night's figures, written whatever its end with the
// exit status the other outputs left, so it goes last.
class MetricsOutput : public RunOutput {
public:
    MetricsOutput(const CommandLine& line, Host& host, Wiring& wiring);

    bool refused() override;
    RunObserver& observer() override { return figures_; }
    int finish(const RunOutcome& outcome, int status) override;

private:
    const CommandLine& line_;
    Host& host_;
    Wiring& wiring_;
    MetricsFile file_;
    NightFigures figures_;
};

}  // namespace kwz
