#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "questions/run_observer.h"
#include "questions/tallied_questions.h"

namespace kwz {

// One question as the door shows it to a caller, for the web pages: texts
// are the door's bytes (code page 437), spaces trimmed; percentages are the
// text of the results display's number field ("57.1"), so a page shows
// exactly the door's rounding.
struct PollAnswer {
    std::string text;  // at most the 58 bytes the display has room for
    std::int32_t votes = 0;
    std::string percent;

    bool operator==(const PollAnswer&) const = default;
};

struct PollQuestion {
    std::int32_t number = 0;
    std::string text;
    std::string dateEntered;
    std::string author;
    // False while the question has no results display yet (added since the
    // last night): the page then lists the question without figures.
    bool hasResults = true;
    // The not-voted line; a question without answers has none.
    struct NotVoted {
        std::int32_t count = 0;
        std::string percent;

        bool operator==(const NotVoted&) const = default;
    };
    std::optional<NotVoted> notVoted;
    std::vector<PollAnswer> answers;

    std::int64_t totalVotes() const;
    bool operator==(const PollQuestion&) const = default;
};

// Room for an answer's text on its display line, after the "%".
inline constexpr std::size_t kShownAnswerWidth = 58;

// The figures the tally just wrote, cut and rounded as its display shows them.
PollQuestion pollQuestionFrom(const TallySummary& summary);
std::vector<PollQuestion> pollQuestionsFrom(const std::vector<TalliedQuestion>& questions);

// A percentage as the display's number field shows it, without the overflow
// mark of a value too wide for the field: "57.1", "100.0", "1000.0".
std::string shownPercent(float percent);

// The share a bar is drawn with, 0 to 100, from a shown percentage.
double barShare(const std::string& shownPercent);

// Spaces (and the zero bytes of a user record past the end of the file)
// trimmed from both ends.
std::string trimmedDoorText(const std::string& bytes);

}  // namespace kwz
