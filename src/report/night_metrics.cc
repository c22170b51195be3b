/*
 * Writes one night's figures as gauge lines for monitoring, and finds the last success time in
 * such a text again. metricsText forms the whole text in memory and leaves the writing to its
 * caller. lastSuccessIn is its counterpart for a single value, so a caller can carry that time
 * over from an earlier night's text; the two must agree on the series name and the layout of its
 * line.
 */
#include "report/night_metrics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "report/outcome_text.h"

namespace kwz {

namespace {

// Shared by writer and reader. metricsText passes its data() as a C string, which works only while
// this views a whole literal with its closing zero.
constexpr std::string_view kLastSuccess = "kwzmaint_last_success_timestamp_seconds";

// The outcomes a night can have, one series each, so an alert can name one.
constexpr const char* kOutcomes[] = {"completed", "noBoard", "fatal", "lockTimeout", "stopped"};

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

void gauge(std::string& text, const char* name, const char* help, const std::string& value) {
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n" + name + " " + value + "\n";
}

}  // namespace

double epochSeconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

std::string metricsText(const NightMetrics& metrics) {
    std::string text;
    gauge(text, "kwzmaint_last_run_timestamp_seconds", "When the last nightly run ended.",
          number(epochSeconds(metrics.ended)));
    // With no success known the series is left out, not written as 0.
    if (metrics.lastSuccess) {
        gauge(text, kLastSuccess.data(), "When a nightly run last completed.", number(*metrics.lastSuccess));
    }
    // The pointer starts out null and is followed unchecked, so the caller must set it first.
    const char* outcome = outcomeName(*metrics.outcome);
    text +=
        "# HELP kwzmaint_last_run_outcome How the last nightly run ended (1 for its outcome).\n"
        "# TYPE kwzmaint_last_run_outcome gauge\n";
    // Compared by content, not by address. A word outcomeName returns that is missing from
    // kOutcomes would leave every series at 0.
    for (const char* name : kOutcomes) {
        text += std::string("kwzmaint_last_run_outcome{outcome=\"") + name + "\"} " +
                (std::string_view(name) == outcome ? "1" : "0") + "\n";
    }
    gauge(text, "kwzmaint_last_run_exit_status", "The exit status of the last nightly run.",
          std::to_string(metrics.exitStatus));
    gauge(text, "kwzmaint_last_run_duration_seconds", "How long the last nightly run took.", number(metrics.seconds));
    gauge(text, "kwzmaint_last_run_questions", "Questions the last nightly run tallied.",
          std::to_string(metrics.figures.questions));
    gauge(text, "kwzmaint_last_run_votes", "Votes in the questions the last nightly run tallied.",
          std::to_string(metrics.figures.votes));
    gauge(text, "kwzmaint_last_run_warnings", "Warnings of the last nightly run.",
          std::to_string(metrics.figures.warnings));
    return text;
}

std::optional<double> lastSuccessIn(std::string_view previousText) {
    for (std::size_t at = 0; at < previousText.size();) {
        // A last line with no newline ends where the text does; at then passes the size and the
        // loop stops.
        const std::size_t end = std::min(previousText.find('\n', at), previousText.size());
        const std::string_view line = previousText.substr(at, end - at);
        at = end + 1;
        // HELP and TYPE lines start with "#" and fall out here. The length is tested before the
        // index, and the space keeps out a longer name with the same start.
        if (!line.starts_with(kLastSuccess) || line.size() <= kLastSuccess.size() + 1 ||
            line[kLastSuccess.size()] != ' ') {
            continue;
        }
        const std::string value(line.substr(kLastSuccess.size() + 1));
        char* rest = nullptr;
        const double seconds = std::strtod(value.c_str(), &rest);
        // The number must fill the rest of the line and be above zero: "12x" or "0.000" is passed
        // over and the search goes on.
        if (rest != value.c_str() && *rest == '\0' && seconds > 0) return seconds;
    }
    return std::nullopt;
}

}  // namespace kwz
