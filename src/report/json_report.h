#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/clock.h"
#include "night/nightly_run.h"
#include "questions/run_context.h"
#include "questions/run_observer.h"
#include "questions/run_phase.h"

namespace kwz {

// The run as one JSON document for --report: what was found, what was
// changed, every question's tally and, for a run that did not complete,
// why. It listens to the run's events like the log does and is finished
// with the run's outcome. README lists every field.
//
// Texts from the door's files (question, answer and author texts, dates, DOS
// names) are bytes in code page 437; they are decoded to UTF-8 as the PC
// screen shows them (reportText), so the document is always valid JSON.
class JsonReport : public RunObserver {
public:
    // clock times the steps (the lock wait among them); wallClock stamps the
    // start and the end. The start is now.
    JsonReport(Clock& clock, WallClock wallClock, bool dryRun);

    void onStep(RunPhase phase, std::string_view description) override;
    void onWarning(std::string_view code, std::string_view text) override;
    void onQuestionRemoved(std::int32_t oldNumber) override;
    void onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) override;
    void onFileDeleted(std::string_view dosName, std::string_view hostPath) override;
    void onFileRenamed(std::string_view fromDosName, std::string_view fromHostPath, std::string_view toDosName,
                       std::string_view toHostPath) override;
    void onQuestionTallied(const TallySummary& summary) override;

    // The whole document, once the run is over, its fields in the order
    // README lists them. ctx gives the node and the directories the run used.
    nlohmann::ordered_json document(const RunOutcome& outcome, const RunContext& ctx);

private:
    // A compaction is finished once the run has gone on to another step.
    enum class CompactionStage { NotStarted, Running, Finished };

    struct Step {
        RunPhase phase;
        std::string description;
        Clock::TimePoint started;
        std::optional<Clock::Duration> lasted;  // none while it runs
    };

    void endCurrentStep(Clock::TimePoint now);
    // Whether the step under way is of this phase.
    bool inPhase(RunPhase phase) const;
    nlohmann::ordered_json lockSection(const RunOutcome& outcome) const;
    nlohmann::ordered_json compactionSection() const;

    Clock& clock_;
    WallClock wallClock_;
    bool dryRun_;
    std::chrono::system_clock::time_point startTime_;
    Clock::TimePoint started_;

    CompactionStage compaction_ = CompactionStage::NotStarted;
    std::vector<Step> steps_;
    nlohmann::ordered_json warnings_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json oldVoteCountsDeleted_ = nlohmann::ordered_json::array();
    std::vector<std::int32_t> removed_;
    std::vector<std::pair<std::int32_t, std::int32_t>> kept_;
    nlohmann::ordered_json compactionDeleted_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json compactionRenamed_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json questions_ = nlohmann::ordered_json::array();
};

// Bytes of the door's files as UTF-8: each byte its code page 437 glyph,
// as the PC screen draws it (byte 0 a space, the control bytes their
// symbols: 1 is ☺, 13 is ♪).
std::string reportText(std::string_view bytes);

// The document as written: two-space indents, a final newline.
std::string reportBytes(const nlohmann::ordered_json& document);

}  // namespace kwz
