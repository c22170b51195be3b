#pragma once

#include "app/command_line.h"
#include "app/host.h"
#include "app/run_output.h"
#include "questions/tallied_questions.h"
#include "report/report_file.h"

namespace kwz {

// --csv FILE: the tallied questions for a spreadsheet, written whatever the
// run's end (a failed night gives the questions it tallied before it
// stopped), put in place whole like the report and never on the board's
// own files.
class CsvOutput : public RunOutput {
public:
    CsvOutput(const CommandLine& line, Host& host);

    bool refused() override;
    RunObserver& observer() override { return questions_; }
    int finish(const RunOutcome& outcome, int status) override;

private:
    const CommandLine& line_;
    Host& host_;
    ReportFile file_;
    TalliedQuestions questions_;
};

}  // namespace kwz
