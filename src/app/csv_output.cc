/*
 * Collects the questions a run tallies and writes them as CSV when it ends; refused() probes the
 * target beforehand.
 */
#include "app/csv_output.h"

#include "app/report_target.h"
#include "night/exit_status.h"
#include "report/results_csv.h"

namespace kwz {

CsvOutput::CsvOutput(const CommandLine& line, Host& host)
    : line_(line), host_(host), file_(host.fs, *line.csvFile, host.processId, "CSV file") {}

bool CsvOutput::refused() {
    const auto problem = file_.probe(boardFilesRefusal(line_, host_));
    if (problem) host_.err << "kwzmaint: --csv: " << *problem << '\n';
    return problem.has_value();
}

int CsvOutput::finish(const RunOutcome& /*outcome*/, int status) {
    if (const auto problem = file_.write(resultsCsv(questions_.questions()))) {
        host_.err << "kwzmaint: --csv: " << *problem << '\n';
        // A failed write turns only a completed run into a fatal one; any other status is passed
        // on unchanged.
        if (status == kExitCompleted) return kExitFatal;
    }
    return status;
}

}  // namespace kwz
