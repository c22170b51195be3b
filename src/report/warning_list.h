#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "questions/run_observer.h"

namespace kwz {

// Keeps the run's warnings for the end of a run drawn on a terminal, where
// the screen has no room for them.
class WarningList : public RunObserver {
public:
    void onWarning(std::string_view text) override { warnings_.emplace_back(text); }
    const std::vector<std::string>& warnings() const { return warnings_; }

    // One line for the row below the screen: the only warning, or how many
    // there are and the first (the log and the report hold them whole).
    std::string summary() const {
        if (warnings_.empty()) return {};
        if (warnings_.size() == 1) return "Warning: " + warnings_.front();
        return std::to_string(warnings_.size()) + " warnings, the first: " + warnings_.front();
    }

private:
    std::vector<std::string> warnings_;
};

}  // namespace kwz
