#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "questions/run_observer.h"

namespace kwz {

// A question as the night's tally left it, with the number it had before
// the compaction renumbered it (none when the run did not renumber it,
// such as a question a waiting journal's run found added).
struct TalliedQuestion {
    TallySummary figures;
    std::optional<std::int32_t> oldNumber;
};

// The questions of the night in the order they were tallied, for the
// outputs written once the run is over (the site, the CSV).
class TalliedQuestions : public RunObserver {
public:
    void onQuestionKept(std::int32_t oldNumber, std::int32_t newNumber) override;
    void onQuestionTallied(const TallySummary& summary) override;

    const std::vector<TalliedQuestion>& questions() const { return questions_; }

private:
    std::map<std::int32_t, std::int32_t> oldNumbers_;  // by the new number
    std::vector<TalliedQuestion> questions_;
};

}  // namespace kwz
