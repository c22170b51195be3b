#pragma once

#include <optional>

#include "app/command_line.h"
#include "app/host.h"
#include "app/run_output.h"
#include "night/nightly_run.h"
#include "questions/tallied_questions.h"
#include "tools/results_site.h"
#include "tools/site_writer.h"

namespace kwz {

// --html DIR alone: the site from the board's files as they are now; 0
// written, 1 the board or the site failed, 2 DIR is no site of ours.
int exportResultsSite(const CommandLine& line, Host& host);

// --html DIR with the nightly run: DIR is checked before the run touches
// anything, the tally's figures are collected while it goes, and the site
// is written only once it has completed.
class NightlySite : public RunOutput {
public:
    NightlySite(const CommandLine& line, Host& host);

    // Why DIR cannot take the site, said on the error stream, before the run.
    bool refused() override;

    RunObserver& observer() override { return tallied_; }

    // After the run: writes the site or says why the old one stays; returns
    // the run's status, made 1 when a completed run's site failed.
    int finish(const RunOutcome& outcome, int status) override;

private:
    const CommandLine& line_;
    Host& host_;
    SiteWriter writer_;
    TalliedQuestions tallied_;
};

}  // namespace kwz
