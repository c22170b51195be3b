#include "questions/compaction_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kwz {
namespace {

// Names as the 8.3 rule makes them: the answers file's extension keeps
// three digits, so KWZVANSR.1234 is KWZVANSR.123.
struct FakeNames {
    std::vector<std::string> formed;
    std::string operator()(QuestionFileKind kind, std::int32_t number) {
        auto n = std::to_string(number);
        std::string name;
        switch (kind) {
            case QuestionFileKind::AnswerMenu: name = "C:\\M\\KWZV" + n + ".MNU"; break;
            case QuestionFileKind::ResultsScreen: name = "C:\\M\\KWZR" + n + ".MNU"; break;
            case QuestionFileKind::AnswersFile: name = "C:\\D\\KWZVANSR." + n.substr(0, 3); break;
        }
        formed.push_back(name);
        return name;
    }
};

std::vector<bool> pattern(std::string_view p) {
    std::vector<bool> deleted;
    for (char c : p) deleted.push_back(c == 'd');
    return deleted;
}

std::vector<std::string> paths(const CompactionPlan& plan, const std::vector<FileRef>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(plan.pathOf(f));
    return out;
}

std::vector<std::string> moves(const CompactionPlan& plan) {
    std::vector<std::string> out;
    for (const auto& m : plan.moves) out.push_back(plan.pathOf(m.from) + " > " + plan.pathOf(m.to));
    return out;
}

CompactionPlan plan(std::string_view p, FakeNames& names) {
    return planCompaction(pattern(p), [&names](QuestionFileKind k, std::int32_t n) { return names(k, n); });
}

TEST(CompactionPlan, DeletedSecondOfFour) {
    FakeNames names;
    auto result = plan("kdkk", names);
    EXPECT_EQ(result.oldCount, 4);
    EXPECT_EQ(result.newCount, 3);
    EXPECT_EQ(paths(result, result.discards),
              (std::vector<std::string>{"C:\\M\\KWZV2.MNU", "C:\\M\\KWZR2.MNU", "C:\\D\\KWZVANSR.2"}));
    EXPECT_EQ(moves(result), (std::vector<std::string>{
                                 "C:\\M\\KWZV3.MNU > C:\\M\\KWZV2.MNU",
                                 "C:\\M\\KWZR3.MNU > C:\\M\\KWZR2.MNU",
                                 "C:\\D\\KWZVANSR.3 > C:\\D\\KWZVANSR.2",
                                 "C:\\M\\KWZV4.MNU > C:\\M\\KWZV3.MNU",
                                 "C:\\M\\KWZR4.MNU > C:\\M\\KWZR3.MNU",
                                 "C:\\D\\KWZVANSR.4 > C:\\D\\KWZVANSR.3",
                             }));
}

TEST(CompactionPlan, DeletedFilesGoBeforeAnythingMovesOntoTheirNumbers) {
    FakeNames names;
    auto result = plan("dkdkk", names);
    EXPECT_EQ(paths(result, result.discards),
              (std::vector<std::string>{"C:\\M\\KWZV1.MNU", "C:\\M\\KWZR1.MNU", "C:\\D\\KWZVANSR.1",
                                        "C:\\M\\KWZV3.MNU", "C:\\M\\KWZR3.MNU", "C:\\D\\KWZVANSR.3"}));
    EXPECT_EQ(moves(result), (std::vector<std::string>{
                                 "C:\\M\\KWZV2.MNU > C:\\M\\KWZV1.MNU",
                                 "C:\\M\\KWZR2.MNU > C:\\M\\KWZR1.MNU",
                                 "C:\\D\\KWZVANSR.2 > C:\\D\\KWZVANSR.1",
                                 "C:\\M\\KWZV4.MNU > C:\\M\\KWZV2.MNU",
                                 "C:\\M\\KWZR4.MNU > C:\\M\\KWZR2.MNU",
                                 "C:\\D\\KWZVANSR.4 > C:\\D\\KWZVANSR.2",
                                 "C:\\M\\KWZV5.MNU > C:\\M\\KWZV3.MNU",
                                 "C:\\M\\KWZR5.MNU > C:\\M\\KWZR3.MNU",
                                 "C:\\D\\KWZVANSR.5 > C:\\D\\KWZVANSR.3",
                             }));
}

TEST(CompactionPlan, QuestionsThatKeepTheirNumberFormNoName) {
    FakeNames names;
    auto result = plan("kkkd", names);
    EXPECT_EQ(names.formed, (std::vector<std::string>{"C:\\M\\KWZV4.MNU", "C:\\M\\KWZR4.MNU", "C:\\D\\KWZVANSR.4"}));
    EXPECT_TRUE(result.moves.empty());

    FakeNames none;
    auto untouched = plan("kkk", none);
    EXPECT_TRUE(none.formed.empty());
    EXPECT_TRUE(untouched.discards.empty());
    EXPECT_TRUE(untouched.moves.empty());
    EXPECT_EQ(untouched.newCount, 3);
}

TEST(CompactionPlan, AllDeletedOnlyDiscards) {
    FakeNames names;
    auto result = plan("dd", names);
    EXPECT_EQ(result.newCount, 0);
    EXPECT_EQ(result.discards.size(), 6u);
    EXPECT_TRUE(result.moves.empty());
}

TEST(CompactionPlan, NewNameIsFormedBeforeTheOldOne) {
    FakeNames names;
    plan("dk", names);
    ASSERT_EQ(names.formed.size(), 9u);
    EXPECT_EQ(names.formed[3], "C:\\M\\KWZV1.MNU");
    EXPECT_EQ(names.formed[4], "C:\\M\\KWZV2.MNU");
}

// Questions 1230 to 1239 all keep their votes in KWZVANSR.123.
std::vector<bool> board(int count, std::vector<int> deletedNumbers) {
    std::vector<bool> deleted(static_cast<std::size_t>(count), false);
    for (int n : deletedNumbers) deleted[static_cast<std::size_t>(n - 1)] = true;
    return deleted;
}

TEST(CompactionPlan, AMoveOntoItsOwnFileLeavesThatFileAlone) {
    FakeNames names;
    // 1231 deleted: 1232 becomes 1231, ... 1240 becomes 1239; all share KWZVANSR.123 until 1240.
    auto result = planCompaction(board(1240, {1231}), [&names](QuestionFileKind k, std::int32_t n) { return names(k, n); });
    auto discarded = paths(result, result.discards);
    auto moved = moves(result);
    // The shared file 123 is the deleted question's too, so it goes, and 124 (question 1240's) takes its name.
    EXPECT_NE(std::find(discarded.begin(), discarded.end(), "C:\\D\\KWZVANSR.123"), discarded.end());
    EXPECT_NE(std::find(moved.begin(), moved.end(), "C:\\D\\KWZVANSR.124 > C:\\D\\KWZVANSR.123"), moved.end());
    for (const auto& m : result.moves) EXPECT_NE(m.from, m.to);
}

TEST(CompactionPlan, ASharedAnswersFileStaysWhenOnlyRenamedOntoItself) {
    FakeNames names;
    // 1000 deleted: 1001..1009 move down one, and KWZVANSR.100 is named from and to itself.
    auto result = planCompaction(board(1009, {1000}), [&names](QuestionFileKind k, std::int32_t n) { return names(k, n); });
    auto discarded = paths(result, result.discards);
    auto moved = moves(result);
    // The deleted question's own answers file is the shared one: deleting 1000 deletes it, as the door's names make it.
    EXPECT_NE(std::find(discarded.begin(), discarded.end(), "C:\\D\\KWZVANSR.100"), discarded.end());
    for (const auto& m : moved) EXPECT_EQ(m.find("KWZVANSR"), std::string::npos) << m;
}

TEST(CompactionPlan, SharedFileOfKeptQuestionsIsNeverDeleted) {
    FakeNames names;
    // 999 deleted: 1000..1005 move to 999..1004. Their answers files are 100 (1000..1004 and 1005 alike):
    // 1000 > 999 moves KWZVANSR.100 to KWZVANSR.999, the rest are renames of 100 onto itself.
    auto result = planCompaction(board(1005, {999}), [&names](QuestionFileKind k, std::int32_t n) { return names(k, n); });
    auto discarded = paths(result, result.discards);
    auto moved = moves(result);
    EXPECT_NE(std::find(discarded.begin(), discarded.end(), "C:\\D\\KWZVANSR.999"), discarded.end());
    EXPECT_EQ(std::find(discarded.begin(), discarded.end(), "C:\\D\\KWZVANSR.100"), discarded.end());
    EXPECT_NE(std::find(moved.begin(), moved.end(), "C:\\D\\KWZVANSR.100 > C:\\D\\KWZVANSR.999"), moved.end());
}

TEST(CompactionPlan, ANameErrorStopsThePlanning) {
    auto failing = [](QuestionFileKind, std::int32_t n) -> std::string {
        if (n >= 3) throw std::runtime_error("bad name");
        return "C:\\X\\N" + std::to_string(n);
    };
    EXPECT_THROW(planCompaction(pattern("kdk"), failing), std::runtime_error);
    EXPECT_THROW(planCompaction(pattern("kkd"), failing), std::runtime_error);
    EXPECT_NO_THROW(planCompaction(pattern("kkkk"), failing));
}

}  // namespace
}  // namespace kwz
