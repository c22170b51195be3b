/*
 * Checks the metrics text in both directions: metricsText turns one night's figures into the text
 * format Prometheus collectors read, and lastSuccessIn finds the time of the last completed run in
 * such a text again. The first test compares the whole text, so the order of the series, their
 * help lines and their number formats are all fixed by it. The two functions have to agree on the
 * series name and the number form, or a time that was written could not be read back.
 */
#include "report/night_metrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kwz {
namespace {

TEST(NightMetrics, TheTextfileCollectorsFormatWithOneSeriesPerOutcome) {
    // metrics takes the address of fatal, so fatal has to outlive both calls of metricsText below.
    RunOutcome fatal;
    fatal.status = RunStatus::Fatal;
    NightMetrics metrics;
    metrics.outcome = &fatal;
    metrics.exitStatus = 1;
    // Milliseconds since the epoch come out as seconds with three decimals: 1710477000250 becomes
    // 1710477000.250.
    metrics.ended = std::chrono::system_clock::time_point(std::chrono::milliseconds(1710477000250));
    metrics.seconds = 0.5;
    metrics.figures.questions = 2;
    metrics.figures.votes = 9;
    metrics.figures.warnings = 1;
    // Independent of ended: this run was fatal, so the last success stays 86400.25 seconds behind
    // it.
    metrics.lastSuccess = 1710390600.0;
    EXPECT_EQ(metricsText(metrics),
              "# HELP kwzmaint_last_run_timestamp_seconds When the last nightly run ended.\n"
              "# TYPE kwzmaint_last_run_timestamp_seconds gauge\n"
              "kwzmaint_last_run_timestamp_seconds 1710477000.250\n"
              "# HELP kwzmaint_last_success_timestamp_seconds When a nightly run last completed.\n"
              "# TYPE kwzmaint_last_success_timestamp_seconds gauge\n"
              "kwzmaint_last_success_timestamp_seconds 1710390600.000\n"
              "# HELP kwzmaint_last_run_outcome How the last nightly run ended (1 for its outcome).\n"
              "# TYPE kwzmaint_last_run_outcome gauge\n"
              "kwzmaint_last_run_outcome{outcome=\"completed\"} 0\n"
              "kwzmaint_last_run_outcome{outcome=\"noBoard\"} 0\n"
              "kwzmaint_last_run_outcome{outcome=\"fatal\"} 1\n"
              "kwzmaint_last_run_outcome{outcome=\"lockTimeout\"} 0\n"
              "kwzmaint_last_run_outcome{outcome=\"stopped\"} 0\n"
              "# HELP kwzmaint_last_run_exit_status The exit status of the last nightly run.\n"
              "# TYPE kwzmaint_last_run_exit_status gauge\n"
              "kwzmaint_last_run_exit_status 1\n"
              "# HELP kwzmaint_last_run_duration_seconds How long the last nightly run took.\n"
              "# TYPE kwzmaint_last_run_duration_seconds gauge\n"
              "kwzmaint_last_run_duration_seconds 0.500\n"
              "# HELP kwzmaint_last_run_questions Questions the last nightly run tallied.\n"
              "# TYPE kwzmaint_last_run_questions gauge\n"
              "kwzmaint_last_run_questions 2\n"
              "# HELP kwzmaint_last_run_votes Votes in the questions the last nightly run tallied.\n"
              "# TYPE kwzmaint_last_run_votes gauge\n"
              "kwzmaint_last_run_votes 9\n"
              "# HELP kwzmaint_last_run_warnings Warnings of the last nightly run.\n"
              "# TYPE kwzmaint_last_run_warnings gauge\n"
              "kwzmaint_last_run_warnings 1\n");

    metrics.lastSuccess.reset();  // never a night that completed: no series rather than a false 0
    // The search text is a prefix of the series name, so a HELP or TYPE line left without its
    // value would fail here too.
    EXPECT_EQ(metricsText(metrics).find("kwzmaint_last_success"), std::string::npos);
}

TEST(NightMetrics, TheLastSuccessIsReadBackFromThePreviousFile) {
    // The name must open the line and end at the space, and the number must fill the rest of the
    // line: 12x is refused whole, not read as 12.
    const struct {
        const char* previous;
        std::optional<double> found;
    } cases[] = {
        {"# TYPE x gauge\nkwzmaint_last_success_timestamp_seconds 1710390600.125\nother 1\n", 1710390600.125},
        {"kwzmaint_last_success_timestamp_seconds 1710390600", 1710390600.0},  // no final line end
        {"kwzmaint_last_success_timestamp_seconds_total 5\n", std::nullopt},   // another series
        {"kwzmaint_last_success_timestamp_seconds soon\n", std::nullopt},
        {"kwzmaint_last_success_timestamp_seconds 12x\n", std::nullopt},
        {"# HELP kwzmaint_last_success_timestamp_seconds When...\n", std::nullopt},
        {"", std::nullopt},
    };
    // Exact comparison of doubles works because .125 is an eighth, which binary holds without
    // rounding.
    for (const auto& c : cases) EXPECT_EQ(lastSuccessIn(c.previous), c.found) << c.previous;
}

}  // namespace
}  // namespace kwz
