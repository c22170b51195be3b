#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "questions/run_observer.h"

namespace kwz {

// What the run would do, one line per event, as --dry-run prints it.
// Texts from the door's files go through the log's escaping, so no data
// byte can drive the terminal.
class DryRunReport : public RunObserver {
public:
    explicit DryRunReport(std::ostream& out) : out_(out) {}

    void onStep(RunPhase phase, std::string_view description) override;
    void onWarning(std::string_view code, std::string_view text) override;
    void onQuestionRemoved(std::int32_t oldNumber) override;
    void onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) override;
    void onFileDeleted(std::string_view dosName, std::string_view hostPath) override;
    void onFileRenamed(std::string_view fromDosName, std::string_view fromHostPath, std::string_view toDosName,
                       std::string_view toHostPath) override;
    void onQuestionTallied(const TallySummary& summary) override;

private:
    std::ostream& out_;
};

// A percentage with one decimal, rounded as the results display rounds it.
std::string percentText(float percent);

}  // namespace kwz
