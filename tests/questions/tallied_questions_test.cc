#include "questions/tallied_questions.h"

#include <gtest/gtest.h>

namespace kwz {
namespace {

TallySummary tallied(std::int32_t number) {
    TallySummary summary;
    summary.number = number;
    return summary;
}

// Each question keeps the number it had before the compaction; one the
// compaction did not renumber has none.
TEST(TalliedQuestions, EachQuestionKeepsItsNumberFromBeforeTheCompaction) {
    TalliedQuestions night;
    night.onQuestionRemoved(1);
    night.onQuestionKept(2, 1);
    night.onQuestionKept(4, 2);
    night.onQuestionTallied(tallied(1));
    night.onQuestionTallied(tallied(2));
    night.onQuestionTallied(tallied(3));
    ASSERT_EQ(night.questions().size(), 3u);
    EXPECT_EQ(night.questions()[0].figures.number, 1);
    EXPECT_EQ(night.questions()[0].oldNumber, 2);
    EXPECT_EQ(night.questions()[1].oldNumber, 4);
    EXPECT_EQ(night.questions()[2].figures.number, 3);
    EXPECT_EQ(night.questions()[2].oldNumber, std::nullopt);
}

}  // namespace
}  // namespace kwz
