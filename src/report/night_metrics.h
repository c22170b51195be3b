#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "night/nightly_run.h"
#include "report/night_figures.h"

namespace kwz {

// What one night leaves for monitoring.
struct NightMetrics {
    const RunOutcome* outcome = nullptr;
    int exitStatus = 0;
    std::chrono::system_clock::time_point ended;
    double seconds = 0.0;
    NightFigures figures;
    // When a night last completed: this one, or the one the previous
    // metrics file names (a failed night must not lose it); none yet.
    std::optional<double> lastSuccess;
};

// The metrics in the text format of node_exporter's textfile collector.
std::string metricsText(const NightMetrics& metrics);

// The last success time a metrics file written by metricsText holds.
std::optional<double> lastSuccessIn(std::string_view previousText);

// Seconds since the epoch, as Prometheus takes times.
double epochSeconds(std::chrono::system_clock::time_point time);

}  // namespace kwz
