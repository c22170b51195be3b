/*
 * Builds the run's JSON report as an observer and delivers it to a file or to standard output; an
 * empty file_ stands for standard output throughout.
 */
#include "app/report_output.h"

#include "app/report_target.h"
#include "night/exit_status.h"
#include "report/json_report.h"

namespace kwz {

ReportOutput::ReportOutput(const CommandLine& line, Host& host, Wiring& wiring)
    : line_(line), host_(host), wiring_(wiring) {
    if (!wiring.reportOnStandardOutput()) file_.emplace(host.fs, *line.reportFile, host.processId);
}

ReportOutput::~ReportOutput() = default;

// report_ is created by refused() when it returns false, so that call has to come first, before
// finish as well.
RunObserver& ReportOutput::observer() { return *report_; }

bool ReportOutput::refused() {
    const auto problem = file_ ? file_->probe(boardFilesRefusal(line_, host_)) : std::nullopt;
    if (problem) {
        host_.err << "kwzmaint: --report: " << *problem << '\n';
        return true;
    }
    // Started now, so that its start time is the run's.
    report_ = std::make_unique<JsonReport>(wiring_.clock(), host_.wallClock, line_.dryRun);
    return false;
}

int ReportOutput::finish(const RunOutcome& outcome, int status) {
    const std::string document = reportBytes(report_->document(outcome, wiring_.context()));
    if (!file_) {
        host_.out << document << std::flush;
        // The flush above brings out a write error now, while the exit status can still tell of
        // it.
        return !host_.out && status == kExitCompleted ? kExitFatal : status;
    }
    if (const auto problem = file_->write(document)) {
        host_.err << "kwzmaint: " << *problem << '\n';
        if (status == kExitCompleted) return kExitFatal;
    }
    return status;
}

}  // namespace kwz
