#include "questions/compaction_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kwz {
namespace {

// Names as the 8.3 rule makes them: the answers file's extension keeps
// three digits, so KWZVANSR.1234 is KWZVANSR.123.
struct FakeNames {
    // Every name asked for, in the order of asking, repeats included.
    std::vector<std::string> formed;
    std::string operator()(QuestionFileKind kind, std::int32_t number) {
        const auto& row = rowOf(kind);
        const std::string directory = row.directory == FileDirectory::Data ? "C:\\D\\" : "C:\\M\\";
        // The cut keeps the leading digits, so with three digits 1235 gives 123, while a number
        // that already fits passes unchanged.
        const std::string name = directory + leafNameOf(kind, std::to_string(number).substr(0, row.numberDigits));
        formed.push_back(name);
        return name;
    }
};

// Question n is at index n - 1; any letter other than 'd' counts as kept.
std::vector<bool> pattern(std::string_view p) {
    std::vector<bool> deleted;
    for (char c : p) deleted.push_back(c == 'd');
    return deleted;
}

// A FileRef holds only a directory index and a leaf name, so it has to be resolved by the plan it
// came from.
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

// The lambda captures by reference, so the names asked for land in the caller's object and can be
// inspected after planning.
CompactionPlan plan(std::string_view p, FakeNames& names) {
    return planCompaction(pattern(p), [&names](QuestionFileKind k, std::int32_t n) { return names(k, n); });
}

// Question 2 goes, 3 becomes 2 and 4 becomes 3. The moves must come in ascending order: 4 can take
// number 3 only once question 3's files have left it.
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

// Here 2 becomes 1, 4 becomes 2 and 5 becomes 3. Number 3 is freed by a discard, but number 2 only
// by the move of question 2, so the move of 4 has to follow it.
TEST(CompactionPlan, DeletedFilesGoBeforeAnythingMovesOntoTheirNumbers) {
    FakeNames names;
    auto result = plan("dkdkk", names);
    EXPECT_EQ(paths(result, result.discards),
              (std::vector<std::string>{"C:\\M\\KWZV1.MNU", "C:\\M\\KWZR1.MNU", "C:\\D\\KWZVANSR.1", "C:\\M\\KWZV3.MNU",
                                        "C:\\M\\KWZR3.MNU", "C:\\D\\KWZVANSR.3"}));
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

    // A fresh recorder, since the first one already holds the three names of question 4.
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
    // Two questions with three files each.
    EXPECT_EQ(result.discards.size(), 6u);
    EXPECT_TRUE(result.moves.empty());
}

TEST(CompactionPlan, NewNameIsFormedBeforeTheOldOne) {
    FakeNames names;
    plan("dk", names);
    // Three names for the discards of question 1, then a new and an old name for each of the three
    // files of question 2: 3 + 3 * 2 = 9. Index 3 is therefore the first new name and index 4 its
    // old one. The assertion stops the test before a shorter list is indexed.
    ASSERT_EQ(names.formed.size(), 9u);
    EXPECT_EQ(names.formed[3], "C:\\M\\KWZV1.MNU");
    EXPECT_EQ(names.formed[4], "C:\\M\\KWZV2.MNU");
}

// Questions 1230 to 1239 all keep their votes in KWZVANSR.123.
std::vector<bool> board(int count, std::vector<int> deletedNumbers) {
    // Numbers count from 1 and must lie between 1 and count, as the index is not checked.
    std::vector<bool> deleted(static_cast<std::size_t>(count), false);
    for (int n : deletedNumbers) deleted[static_cast<std::size_t>(n - 1)] = true;
    return deleted;
}

// FakeNames that also keeps what the planner left out.
struct RecordingNames : PlanNames {
    FakeNames names;
    std::vector<std::string> keptSteps;  // "1235: C:\D\KWZVANSR.123" or "1240>1239: from > to", owners after " for "
    std::string fullFormOf(QuestionFileKind kind, std::int32_t number) override { return names(kind, number); }
    void sharedFileKept(const SharedFileKept& s) override {
        std::string owners;
        // The owners are written in the order the planner gives them, so the expected texts fix
        // that order too.
        for (auto o : s.owners) owners += " " + std::to_string(o);
        // A newNumber of 0 and an empty target add nothing to the text, which is how a left-out
        // delete reads differently from a left-out move.
        keptSteps.push_back(std::to_string(s.question) + (s.newNumber ? ">" + std::to_string(s.newNumber) : "") + ": " +
                            s.file + (s.target.empty() ? "" : " > " + s.target) + " for" + owners);
    }
};

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Puts the deletes before the moves and drops the display files, whose steps the sharing cases
// don't list.
std::vector<std::string> answersFileSteps(const CompactionPlan& plan) {
    std::vector<std::string> out;
    for (const auto& d : paths(plan, plan.discards)) {
        if (d.find("KWZVANSR") != std::string::npos) out.push_back("delete " + d);
    }
    for (const auto& m : moves(plan)) {
        if (m.find("KWZVANSR") != std::string::npos) out.push_back("move " + m);
    }
    return out;
}

// Above 999 the answers file's three digits make numbers share a file: a step
// that would delete, overwrite or take away a file that another kept
// question's number names is left out and told; the rest is carried out.
TEST(CompactionPlan, AFileSharedWithAKeptQuestionIsNeverDeletedOrOverwritten) {
    struct Case {
        const char* name;
        int count;
        std::vector<int> deleted;
        // Samples only: each is looked up by itself, so other steps may be in the plan.
        std::vector<std::string> done, notDone;  // steps on answers files
        // The whole list in order: a step told beyond these fails the case as well.
        std::vector<std::string> keptSteps;      // steps left out and told
    };
    const std::string d = "C:\\D\\KWZVANSR.";
    // Owners appear under their old numbers, without the question the step is for. For a move,
    // those of the source file come before those of the target: 1240 > 1239 lists 124 first, then
    // 123 and the rest.
    const Case cases[] = {
        // 1235's file is 123's; 1240 > 1239 would put 124's file over 123's and take it from 124.
        {"1235 of 1240 deleted",
         1240,
         {1235},
         {},
         {"delete " + d + "123", "move " + d + "124 > " + d + "123"},
         {"1235: " + d + "123 for 123 1230 1231 1232 1233 1234 1236 1237 1238 1239",
          "1240>1239: " + d + "124 > " + d + "123 for 124 123 1230 1231 1232 1233 1234 1236 1237 1238 1239"}},
        // Deleting 1000 would delete 100's votes; 1001 to 1009 name KWZVANSR.100 from and to itself.
        {"1000 of 1009 deleted",
         1009,
         {1000},
         {},
         {"delete " + d + "100"},
         {"1000: " + d + "100 for 100 1001 1002 1003 1004 1005 1006 1007 1008 1009"}},
        // 999's own file goes; 1000 > 999 would take KWZVANSR.100 from 100 and from 1001 to 1005.
        {"999 of 1005 deleted",
         1005,
         {999},
         {"delete " + d + "999"},
         {"move " + d + "100 > " + d + "999"},
         {"1000>999: " + d + "100 > " + d + "999 for 100 1001 1002 1003 1004 1005"}},
        // Below 1000 all move as always; 1000 > 999 would take KWZVANSR.100 from 100, which keeps its number.
        {"149 of 1000 deleted",
         1000,
         {149},
         {"delete " + d + "149", "move " + d + "150 > " + d + "149", "move " + d + "999 > " + d + "998"},
         {"move " + d + "100 > " + d + "999"},
         {"1000>999: " + d + "100 > " + d + "999 for 100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingNames names;
        auto result = planCompaction(board(c.count, c.deleted), names);
        auto steps = answersFileSteps(result);
        for (const auto& step : c.done) EXPECT_TRUE(contains(steps, step)) << step;
        for (const auto& step : c.notDone) EXPECT_FALSE(contains(steps, step)) << step;
        EXPECT_EQ(names.keptSteps, c.keptSteps);
        // 1236 becoming 1235 would move KWZVANSR.123 onto itself; such a step must not be in the
        // plan.
        for (const auto& m : result.moves) EXPECT_NE(m.from, m.to);
        // The display files are not shared below 10000: they move as always.
        EXPECT_FALSE(result.moves.empty());
    }
}

TEST(CompactionPlan, ANameErrorStopsThePlanning) {
    auto failing = [](QuestionFileKind, std::int32_t n) -> std::string {
        // Numbers 1 and 2 can be named, so an error shows that a name for 3 or above was really
        // asked for.
        if (n >= 3) throw std::runtime_error("bad name");
        return "C:\\X\\N" + std::to_string(n);
    };
    // Question 3 moves to 2: the new name can be formed, the old one throws.
    EXPECT_THROW(planCompaction(pattern("kdk"), failing), std::runtime_error);
    // Question 3 is deleted, so naming its files to discard throws.
    EXPECT_THROW(planCompaction(pattern("kkd"), failing), std::runtime_error);
    // Nothing is deleted, so no name is asked for, not even for 3 and 4.
    EXPECT_NO_THROW(planCompaction(pattern("kkkk"), failing));
}

}  // namespace
}  // namespace kwz
