#pragma once

#include <memory>
#include <optional>

#include "app/command_line.h"
#include "app/host.h"
#include "app/run_output.h"
#include "app/wiring.h"
#include "report/report_file.h"

namespace kwz {

class JsonReport;

// --report FILE (or - for standard output): the JSON document of the run,
// written whatever its end; a report that cannot be written fails a
// completed run.
class ReportOutput : public RunOutput {
public:
    ReportOutput(const CommandLine& line, Host& host, Wiring& wiring);
    ~ReportOutput() override;

    bool refused() override;
    RunObserver& observer() override;
    int finish(const RunOutcome& outcome, int status) override;

private:
    const CommandLine& line_;
    Host& host_;
    Wiring& wiring_;
    std::optional<ReportFile> file_;      // none: the document goes to standard output
    std::unique_ptr<JsonReport> report_;  // behind a pointer, so the JSON library stays in one source
};

}  // namespace kwz
