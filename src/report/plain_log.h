#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "questions/run_observer.h"

namespace kwz {

// The run as plain lines for a log file or cron's mail: no escape codes, at
// most one line per step and per question. Errors go to their own stream;
// quiet leaves nothing but errors and alerts, which go to the error stream
// unless alertsToErrors is false (the terminal's screen lists them at the end).
class PlainLog : public RunObserver {
public:
    PlainLog(std::ostream& out, std::ostream& errors, bool quiet = false, bool alertsToErrors = true);

    void onStep(std::string_view description) override;
    void onWarning(std::string_view text) override;
    void onAlert(std::string_view text) override;
    void onQuestionRemoved(std::int32_t oldNumber) override;
    void onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) override;
    void onQuestionTallied(const TallySummary& summary) override;

    // The console's fatal line exactly as shown, then its detail.
    void fatal(std::string_view fatalLine, std::string_view detail);
    // Any other reason the run did not complete (a lock timeout, say).
    void error(std::string_view text);

private:
    void line(std::ostream& stream, std::string_view text);

    std::ostream& out_;
    std::ostream& errors_;
    bool quiet_;
    bool alertsToErrors_;
};

}  // namespace kwz
