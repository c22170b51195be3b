#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "questions/run_observer.h"

namespace kwz {

// Hands every event of the run to each observer added, in the order added
// (the log, the dry-run printer, the report).
class ObserverFanout : public RunObserver {
public:
    void add(RunObserver& observer) { observers_.push_back(&observer); }

    void onStep(RunPhase phase, std::string_view description) override;
    void onWarning(std::string_view code, std::string_view text) override;
    void onAlert(std::string_view code, std::string_view text) override;
    void onQuestionRemoved(std::int32_t oldNumber) override;
    void onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) override;
    void onFileDeleted(std::string_view dosName, std::string_view hostPath) override;
    void onFileRenamed(std::string_view fromDosName, std::string_view fromHostPath, std::string_view toDosName,
                       std::string_view toHostPath) override;
    void onQuestionTallied(const TallySummary& summary) override;

private:
    std::vector<RunObserver*> observers_;
};

}  // namespace kwz
