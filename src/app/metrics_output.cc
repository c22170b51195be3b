/*
 * Gathers a night's figures while it runs and hands them to the metrics file at the end, after
 * refused() has probed it.
 */
#include "app/metrics_output.h"

#include <utility>

#include "app/report_target.h"
#include "night/exit_status.h"

namespace kwz {

MetricsOutput::MetricsOutput(const CommandLine& line, Host& host, Wiring& wiring)
    : line_(line), host_(host), wiring_(wiring), file_(host.fs, *line.metricsFile, host.processId) {}

bool MetricsOutput::refused() {
    const auto problem = file_.probe(boardFilesRefusal(line_, host_));
    if (problem) host_.err << "kwzmaint: --metrics: " << *problem << '\n';
    return problem.has_value();
}

int MetricsOutput::finish(const RunOutcome& outcome, int status) {
    // The status written is the one passed in, so a failure to write this very file shows only in
    // the error line and the returned status.
    NightMetrics metrics{&outcome, status, wiring_.clock().wallNow(), wiring_.elapsedSeconds(), figures_, {}};
    if (const auto problem = file_.write(std::move(metrics))) {
        host_.err << "kwzmaint: --metrics: " << *problem << '\n';
        if (status == kExitCompleted) return kExitFatal;
    }
    return status;
}

}  // namespace kwz
