/*
 * Builds one output object for each output option that is set, and an empty list when none is. The
 * order of the lines below is the order of the list, so a new output belongs before the metrics.
 */
#include "app/run_outputs.h"

#include "app/csv_output.h"
#include "app/metrics_output.h"
#include "app/report_output.h"
#include "app/results_site_option.h"

namespace kwz {

std::vector<std::unique_ptr<RunOutput>> runOutputs(const CommandLine& line, Host& host, Wiring& wiring) {
    std::vector<std::unique_ptr<RunOutput>> outputs;
    if (line.reportFile) outputs.push_back(std::make_unique<ReportOutput>(line, host, wiring));
    if (line.csvFile) outputs.push_back(std::make_unique<CsvOutput>(line, host));
    if (line.htmlDir) outputs.push_back(std::make_unique<NightlySite>(line, host));
    if (line.metricsFile) outputs.push_back(std::make_unique<MetricsOutput>(line, host, wiring));
    return outputs;
}

}  // namespace kwz
