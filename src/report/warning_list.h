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

private:
    std::vector<std::string> warnings_;
};

}  // namespace kwz
