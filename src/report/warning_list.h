#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "questions/run_observer.h"

namespace kwz {

// Keeps the run's warnings for the end of a run drawn on a terminal, where
// the screen has no room for them.
class WarningList : public RunObserver {
public:
    void onWarning(std::string_view /*code*/, std::string_view text) override { warnings_.emplace_back(text); }
    const std::vector<std::string>& warnings() const { return warnings_; }

    // One line of at most `width` columns for the row below the screen: the
    // only warning, or how many there are and the first, cut at a word when
    // it is too long, then how many more there are and where the whole text
    // is (`wholeTextIn`, "on standard error" say). Empty without warnings.
    std::string summary(std::size_t width, std::string_view wholeTextIn) const;

private:
    std::vector<std::string> warnings_;
};

}  // namespace kwz
