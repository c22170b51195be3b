#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "questions/run_observer.h"

namespace kwz {

// The run as plain lines for a log file or cron's mail: no escape codes, at
// most one line per step and per question, between a first line (when, which
// node, which board) and a last one (the outcome and the night's figures), so
// a log appended night after night reads back. Errors go to their own stream,
// each line after "kwzmaint: "; quiet leaves nothing but errors, warnings and
// alerts, all on the error stream, and alerts go there even when not quiet;
// with alertsToErrors false neither does (the terminal's screen lists them
// at the end).
// Question lines are held for at most holdAtMost before they reach the stream
// (one write for many questions); every other line goes out at once, after
// what was held, so a hung run shows its step and the two streams keep their order.
class PlainLog : public RunObserver {
public:
    static constexpr std::chrono::milliseconds kHoldAtMost{1000};

    PlainLog(std::ostream& out, std::ostream& errors, bool quiet = false, bool alertsToErrors = true,
             std::chrono::milliseconds holdAtMost = kHoldAtMost);

    void onStep(RunPhase phase, std::string_view description) override;
    void onWarning(std::string_view code, std::string_view text) override;
    void onAlert(std::string_view code, std::string_view text) override;
    void onQuestionRemoved(std::int32_t oldNumber) override;
    void onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) override;
    void onQuestionTallied(const TallySummary& summary) override;

    // The first line: when the run started, for which node, on which board.
    void begin(std::chrono::system_clock::time_point when, std::string_view node, std::string_view boardDirectory);
    // The last line: when it ended, how long it took, how, and the figures.
    void end(std::chrono::system_clock::time_point when, double seconds, std::string_view outcome);

    // The console's fatal line exactly as shown, then its detail.
    void fatal(std::string_view fatalLine, std::string_view detail);
    // Any other reason the run did not complete (a lock timeout, say).
    void error(std::string_view text);

private:
    // A line that goes out now, with everything held before it.
    void line(std::ostream& stream, std::string_view text);
    // A question line, held while the last flush is recent.
    void heldLine(std::string_view text);
    void flushAll();

    std::ostream& out_;
    std::ostream& errors_;
    bool quiet_;
    bool alertsToErrors_;
    std::chrono::milliseconds holdAtMost_;
    std::chrono::steady_clock::time_point lastFlush_;
    std::int64_t questions_ = 0;
    std::int64_t votes_ = 0;
    std::int64_t warnings_ = 0;
    std::string questionLine_;
};

}  // namespace kwz
