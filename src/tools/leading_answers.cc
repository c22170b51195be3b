/*
 * Picks a question's top answers by sorting pointers into its own answer list, so the question
 * must outlive the result and its list must not change meanwhile.
 */
#include "tools/leading_answers.h"

#include <algorithm>

namespace kwz {

std::vector<const PollAnswer*> leadingAnswers(const PollQuestion& question) {
    std::vector<const PollAnswer*> answers;
    for (const auto& answer : question.answers) answers.push_back(&answer);
    // Stable: past 16 answers a plain sort reorders equals.
    std::stable_sort(answers.begin(), answers.end(),
                     [](const PollAnswer* a, const PollAnswer* b) { return a->votes > b->votes; });
    answers.resize(std::min<std::size_t>(answers.size(), 3));
    return answers;
}

}  // namespace kwz
