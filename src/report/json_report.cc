#include "report/json_report.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "format/error_codes.h"
#include "night/fatal_report.h"
#include "report/dry_run_report.h"
#include "report/outcome_text.h"
#include "report/report_time.h"
#include "terminal/cp437.h"
#include "terminal/escape_text.h"

namespace kwz {

namespace {

using json = nlohmann::ordered_json;

double seconds(Clock::Duration duration) { return std::chrono::duration<double>(duration).count(); }

// Host paths and error texts: UTF-8 as the host gives them, any byte that
// is not (or is a control) as \xNN, so the document stays valid.
std::string hostText(std::string_view text) { return escapeHostText(text); }

std::string withoutTrailingSpaces(std::string text) {
    const auto last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

// The percentage exactly as the results display shows it (one decimal,
// rounded as its number field rounds), as a JSON number. A value too wide
// for the field is shown with a leading %, which is no part of the number;
// the parse stops at the trailing one.
double shownPercent(float percent) {
    std::string text = percentText(percent);
    if (!text.empty() && text.front() == '%') text.erase(0, 1);
    return std::strtod(text.c_str(), nullptr);
}

struct Directory {
    json fullForm;
    json host;
};

// Where a directory prefix of the run points: its DOS full form and the
// host directory. Both null when it cannot be resolved (a directory that
// does not exist, an unmapped drive).
Directory directoryOf(const RunContext& ctx, const std::string& prefix) {
    try {
        const ResolvedName resolved = ctx.files.resolve(prefix + "KWZVOTE.QTN");
        const auto cut = resolved.fullForm.find_last_of('\\');
        return {reportText(resolved.fullForm.substr(0, cut + 1)), hostText(resolved.hostDir)};
    } catch (const RunError&) {
        return {nullptr, nullptr};
    }
}

json directorySection(const RunContext& ctx, const std::string& prefix) {
    const Directory directory = directoryOf(ctx, prefix);
    return {{"dos", reportText(prefix)}, {"fullForm", directory.fullForm}, {"host", directory.host}};
}

json errorSection(const RunOutcome& outcome, const RunContext& ctx) {
    if (outcome.status != RunStatus::Fatal || !outcome.error) return nullptr;
    const RunError& error = *outcome.error;
    return {
        {"code", error.code()},
        {"meaning", std::string(code::meaning(error.code()))},
        {"operation", hostText(error.operation())},
        {"file", error.dosName().empty() ? json(nullptr) : json(reportText(error.dosName()))},
        {"hostPath", error.hostPath().empty() ? json(nullptr) : json(hostText(error.hostPath()))},
        {"hostError", error.hostText().empty() ? json(nullptr) : json(hostText(error.hostText()))},
        {"advice", error.advice().empty() ? json(nullptr) : json(hostText(error.advice()))},
        {"fatalLine", withoutTrailingSpaces(ctx.console.row(kFatalRow))},
    };
}

json tallyEntry(const TallySummary& summary) {
    json answers = json::array();
    std::int32_t number = 0;
    for (const auto& answer : summary.answers) {
        answers.push_back({{"number", ++number},
                           {"text", reportText(answer.text)},
                           {"votes", answer.votes},
                           {"percent", shownPercent(answer.percent)}});
    }
    return {
        {"number", summary.number},
        {"dateEntered", reportText(summary.dateEntered)},
        // Decoded first: a record past the end of the user file reads as zero
        // bytes, which show (and so are trimmed) as spaces.
        {"author", withoutTrailingSpaces(reportText(summary.authorName))},
        {"question", reportText(summary.questionText)},
        {"users", summary.userCount},
        {"voteRecords", summary.voteRecords},
        {"notVoted", {{"count", summary.notVotedCount}, {"percent", shownPercent(summary.notVotedPercent)}}},
        {"answers", std::move(answers)},
    };
}

}  // namespace

std::string reportText(std::string_view bytes) {
    std::string text;
    appendCp437(text, bytes);
    return text;
}

std::string reportBytes(const json& document) {
    // Every text is valid UTF-8 already; the replacement is a last guard, so
    // that no byte can ever cost the sysop the whole report.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// ---- the observer ----

JsonReport::JsonReport(Clock& clock, WallClock wallClock, bool dryRun)
    : clock_(clock), wallClock_(std::move(wallClock)), dryRun_(dryRun), startTime_(wallClock_()),
      started_(clock_.now()) {}

void JsonReport::endCurrentStep(Clock::TimePoint now) {
    if (!steps_.empty() && !steps_.back().lasted) steps_.back().lasted = now - steps_.back().started;
}

void JsonReport::onStep(RunPhase phase, std::string_view description) {
    const Clock::TimePoint now = clock_.now();
    endCurrentStep(now);
    steps_.push_back({phase, std::string(description), now, std::nullopt});
    if (compaction_ == CompactionStage::Running) compaction_ = CompactionStage::Finished;
    if (phase == RunPhase::Compaction) compaction_ = CompactionStage::Running;
}

bool JsonReport::inPhase(RunPhase phase) const { return !steps_.empty() && steps_.back().phase == phase; }

void JsonReport::onWarning(std::string_view code, std::string_view text) {
    warnings_.push_back({{"code", std::string(code)}, {"text", hostText(text)}});
}

void JsonReport::onQuestionRemoved(std::int32_t oldNumber) { removed_.push_back(oldNumber); }

void JsonReport::onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) {
    kept_.emplace_back(oldNumber, newNumber);
}

void JsonReport::onFileDeleted(std::string_view dosName, std::string_view hostPath) {
    (inPhase(RunPhase::OldVoteCounts) ? oldVoteCountsDeleted_ : compactionDeleted_)
        .push_back({{"dos", reportText(dosName)}, {"host", hostText(hostPath)}});
}

void JsonReport::onFileRenamed(std::string_view fromDosName, std::string_view fromHostPath, std::string_view toDosName,
                               std::string_view toHostPath) {
    compactionRenamed_.push_back({{"from", reportText(fromDosName)},
                                  {"to", reportText(toDosName)},
                                  {"fromHost", hostText(fromHostPath)},
                                  {"toHost", hostText(toHostPath)}});
}

void JsonReport::onQuestionTallied(const TallySummary& summary) { questions_.push_back(tallyEntry(summary)); }

json JsonReport::lockSection(const RunOutcome& outcome) const {
    json waited = nullptr;  // never waited for: a dry run, or a run that stopped before
    for (const auto& step : steps_) {
        if (step.phase == RunPhase::LockWait && step.lasted) waited = seconds(*step.lasted);
    }
    return {
        {"waitSeconds", waited},
        {"heldBy", outcome.status == RunStatus::LockTimeout ? json(outcome.lockHolder) : json(nullptr)},
        {"keptForNextRun", outcome.lockKept},
    };
}

json JsonReport::compactionSection() const {
    if (compaction_ == CompactionStage::NotStarted) return nullptr;
    json removed = json::array();
    for (auto number : removed_) removed.push_back(number);
    json kept = json::array();
    for (const auto& [oldNumber, newNumber] : kept_)
        kept.push_back({{"oldNumber", oldNumber}, {"newNumber", newNumber}});
    json renamed = json::array();
    return {
        {"finished", compaction_ == CompactionStage::Finished},
        {"questionsBefore", removed_.size() + kept_.size()},
        {"questionsAfter", kept_.size()},
        {"removed", std::move(removed)},
        {"kept", std::move(kept)},
        {"filesDeleted", compactionDeleted_},
        {"filesRenamed", compactionRenamed_},
    };
}

json JsonReport::document(const RunOutcome& outcome, const RunContext& ctx) {
    const Clock::TimePoint now = clock_.now();
    endCurrentStep(now);
    json steps = json::array();
    for (const auto& step : steps_) {
        steps.push_back(
            {{"description", step.description}, {"seconds", seconds(step.lasted.value_or(Clock::Duration{}))}});
    }
    return {
        {"program", "kwzmaint"},
        {"version", KWZ_VERSION},
        {"dryRun", dryRun_},
        {"status", outcomeName(outcome)},
        {"exitStatus", exitStatus(outcome)},
        {"message", outcome.message.empty() ? json(nullptr) : json(hostText(outcome.message))},
        {"node", ctx.nodeNumber},
        {"startTime", reportTime(startTime_)},
        {"endTime", reportTime(wallClock_())},
        {"durationSeconds", seconds(now - started_)},
        {"directories", {{"data", directorySection(ctx, ctx.dataDir)}, {"menu", directorySection(ctx, ctx.menuDir)}}},
        {"lock", lockSection(outcome)},
        {"oldVoteCountsDeleted", oldVoteCountsDeleted_},
        {"compaction", compactionSection()},
        {"questions", questions_},
        {"warnings", warnings_},
        {"steps", std::move(steps)},
        {"error", errorSection(outcome, ctx)},
    };
}

}  // namespace kwz
