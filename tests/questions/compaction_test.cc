#include "questions/compaction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compaction_board.h"
#include "questions/board_stack.h"
#include "questions/compaction_journal.h"

namespace kwz {
namespace {

using test::CompactionBoard;

using Files = std::map<std::string, std::string>;

// The board after the compaction: the records and files of `oldNumbers`
// under the numbers 1, 2, ... and nothing else.
Files expectedFiles(const std::vector<int>& oldNumbers) {
    Files files;
    std::vector<QuestionRecord> records;
    for (std::size_t i = 0; i < oldNumbers.size(); ++i) {
        int old = oldNumbers[i];
        auto n = std::to_string(i + 1);
        records.push_back(CompactionBoard::record(old, false));
        files["/board/MENUS/KWZV" + n + ".MNU"] = CompactionBoard::menuOf(old);
        files["/board/MENUS/KWZR" + n + ".MNU"] = CompactionBoard::resultsOf(old);
        files["/board/DATA/KWZVANSR." + n] = CompactionBoard::votesOf(old);
    }
    files["/board/DATA/KWZVOTE.QTN"] = CompactionBoard::recordBytes(records);
    files["/board/DATA/KWZVUSER.DAT"] = "";
    return files;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int n = from; n <= to; ++n) out.push_back(n);
    return out;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool anyChannelOpen(DosFiles& files) {
    for (Channel c = 1; c <= 255; ++c)
        if (files.isOpen(c)) return true;
    return false;
}

struct Example {
    const char* name;
    const char* pattern;
    std::vector<int> kept;   // old numbers in their new order
    std::vector<int> shown;  // the progress line's numbers, in order
};

TEST(CompactQuestions, TheWorkedExamples) {
    const Example examples[] = {
        {"second of four deleted", "kdkk", {1, 3, 4}, concat(range(1, 4), range(1, 3))},
        {"first and third of five deleted", "dkdkk", {2, 4, 5}, concat(range(1, 5), range(1, 3))},
        {"all deleted", "dd", {}, range(1, 2)},
        {"none deleted", "kkkkk", {1, 2, 3, 4, 5}, range(1, 5)},
    };
    for (const auto& home : test::kBoardHomes) {
        for (const auto& e : examples) {
            SCOPED_TRACE(std::string(home.name) + ", " + e.name);
            CompactionBoard board(home);
            board.putPattern(e.pattern);

            compactQuestions(board.run);

            EXPECT_EQ(board.filesByName(), expectedFiles(e.kept));
            EXPECT_EQ(board.run.questionCount, static_cast<std::int32_t>(e.kept.size()));
            EXPECT_EQ(board.progress.shown, e.shown);
            EXPECT_FALSE(anyChannelOpen(board.files));
            EXPECT_TRUE(board.events.warnings.empty()) << board.events.warnings.front();
        }
    }
}

// The door may run as another user or group: the question file put in place
// keeps the old one's mode, and its owner and group where the run may set them.
TEST(CompactQuestions, TheNewQuestionFileKeepsModeOwnerAndGroup) {
    for (const bool ownerRefused : {false, true}) {
        SCOPED_TRACE(ownerRefused ? "not root" : "root");
        CompactionBoard board;
        board.putPattern("kdk");
        board.fs.setOwnership("/board/DATA/KWZVOTE.QTN", {0660, 1001, 50});
        board.fs.refuseOwnerChanges(ownerRefused);

        compactQuestions(board.run);

        EXPECT_EQ(board.fs.files(), expectedFiles({1, 3}));
        const MemoryOwnership kept = ownerRefused ? MemoryOwnership{0660, 1000, 1000} : MemoryOwnership{0660, 1001, 50};
        EXPECT_EQ(board.fs.ownership("/board/DATA/KWZVOTE.QTN"), kept);
        if (ownerRefused) {
            ASSERT_EQ(board.events.warnings.size(), 1u);
            EXPECT_NE(board.events.warnings[0].find("KWZVOTE.QTN"), std::string::npos) << board.events.warnings[0];
            EXPECT_NE(board.events.warnings[0].find("not its owner and group"), std::string::npos);
        } else {
            EXPECT_TRUE(board.events.warnings.empty());
        }
    }
}

TEST(CompactQuestions, TellsEveryDecisionAndEveryFileChange) {
    CompactionBoard board;
    board.putPattern("kdkk");
    compactQuestions(board.run);

    auto f = CompactionBoard::full;
    EXPECT_EQ(board.events.questions,
              (std::vector<std::string>{"kept 1 as 1", "removed 2", "kept 3 as 2", "kept 4 as 3"}));
    EXPECT_EQ(board.events.files, (std::vector<std::string>{
                                      "deleted " + f("MENUS\\KWZV2.MNU"),
                                      "deleted " + f("MENUS\\KWZR2.MNU"),
                                      "deleted " + f("DATA\\KWZVANSR.2"),
                                      "renamed " + f("MENUS\\KWZV3.MNU") + " to " + f("MENUS\\KWZV2.MNU"),
                                      "renamed " + f("MENUS\\KWZR3.MNU") + " to " + f("MENUS\\KWZR2.MNU"),
                                      "renamed " + f("DATA\\KWZVANSR.3") + " to " + f("DATA\\KWZVANSR.2"),
                                      "renamed " + f("MENUS\\KWZV4.MNU") + " to " + f("MENUS\\KWZV3.MNU"),
                                      "renamed " + f("MENUS\\KWZR4.MNU") + " to " + f("MENUS\\KWZR3.MNU"),
                                      "renamed " + f("DATA\\KWZVANSR.4") + " to " + f("DATA\\KWZVANSR.3"),
                                  }));
}

TEST(CompactQuestions, RowOneEndsAsTheSecondPassLeftIt) {
    // 100 records, 9 kept: the first pass wrote " 100 ", the second " 9 " over its start.
    std::string pattern(100, 'd');
    for (int i = 0; i < 9; ++i) pattern[static_cast<std::size_t>(i * 11)] = 'k';
    CompactionBoard board;
    board.putPattern(pattern);

    compactQuestions(board.run);

    std::string row1 = "Num. Questions:  9 0 ";
    EXPECT_EQ(board.console.row(1), row1 + std::string(80 - row1.size(), ' '));
    for (int r = 2; r <= Console::kRows; ++r) EXPECT_EQ(board.console.row(r), std::string(80, ' ')) << "row " << r;
    EXPECT_EQ(board.run.questionCount, 9);
    EXPECT_EQ(board.get("DATA/KWZVANSR.9"), CompactionBoard::votesOf(89));
}

TEST(CompactQuestions, EmptyShortOrMissingQuestionFileGivesNoPass) {
    for (std::string bytes : {std::string(), std::string(172, 'x')}) {
        CompactionBoard board;
        board.put("DATA/KWZVOTE.QTN", bytes);
        board.put("DATA/KWZVOTE.TMP", "");
        board.putFilesOf(1);

        compactQuestions(board.run);

        EXPECT_EQ(board.get("DATA/KWZVOTE.QTN"), bytes);
        EXPECT_FALSE(board.has("DATA/KWZVOTE.TMP"));
        EXPECT_TRUE(board.has("MENUS/KWZV1.MNU"));
        EXPECT_EQ(board.run.questionCount, 0);
        EXPECT_TRUE(board.progress.shown.empty());
    }
    CompactionBoard missing;
    missing.put("DATA/KWZVOTE.TMP", std::string(172, 'x'));  // no whole record: nothing worth keeping
    compactQuestions(missing.run);
    EXPECT_EQ(missing.fs.files(), (Files{{"/board/DATA/KWZVOTE.QTN", ""}, {"/board/DATA/KWZVUSER.DAT", ""}}));
}

TEST(CompactQuestions, ALeftoverTempFileIsDeleted) {
    CompactionBoard board;
    board.putPattern("kk");
    board.put("DATA/KWZVUSER.DAT", "");
    board.put("DATA/KWZVOTE.TMP", CompactionBoard::recordBytes({CompactionBoard::record(1, false)}));

    compactQuestions(board.run);

    EXPECT_EQ(board.fs.files(), expectedFiles({1, 2}));
    EXPECT_EQ(board.events.files, (std::vector<std::string>{"deleted " + CompactionBoard::full("DATA\\KWZVOTE.TMP")}));
}

// Whether the leftover went is its own delete's answer: a second spelling
// of it that another node removed first (the run's removal finds it gone)
// does not hide that the leftover itself was deleted.
TEST(CompactQuestions, ALeftoverTempFilesDeletionIsToldWhateverBecameOfItsOtherSpelling) {
    for (const bool vanished : {false, true}) {
        SCOPED_TRACE(vanished ? "other spelling gone before it was kept aside" : "other spelling kept aside");
        CompactionBoard board;
        board.putPattern("kk");
        board.put("DATA/KWZVUSER.DAT", "");
        board.put("DATA/KWZVOTE.TMP", CompactionBoard::recordBytes({CompactionBoard::record(1, false)}));
        board.put("DATA/kwzvote.tmp", "another copy");
        if (vanished) board.fs.injectFault({FsOp::Rename, "kwzvote.tmp", ENOENT, 0, 1});

        compactQuestions(board.run);

        EXPECT_FALSE(board.has("DATA/KWZVOTE.TMP"));
        EXPECT_EQ(board.fs.readFile("/board/DATA/kwzvote.tmp.OLD"),
                  vanished ? std::nullopt : std::optional<std::string>("another copy"));
        EXPECT_EQ(board.events.files,
                  (std::vector<std::string>{"deleted " + CompactionBoard::full("DATA\\KWZVOTE.TMP")}));
        EXPECT_EQ(board.events.warnings.size(), vanished ? 0u : 1u);
    }
}

// A stop between deleting KWZVOTE.QTN and renaming KWZVOTE.TMP, as an older
// maintenance run could leave it: the copy is all there is.
TEST(CompactQuestions, ATempFileThatIsTheOnlyCopyIsInstalledNotDeleted) {
    struct Case {
        const char* name;
        bool questionFileThere;
    };
    for (const auto& home : test::kBoardHomes) {
        for (auto c : {Case{"question file missing", false}, Case{"question file recreated empty", true}}) {
            SCOPED_TRACE(std::string(home.name) + ", " + c.name);
            CompactionBoard board(home);
            board.putPattern("kk");
            board.put("DATA/KWZVOTE.TMP", board.get("DATA/KWZVOTE.QTN"));
            EXPECT_EQ(board.remove("DATA/KWZVOTE.QTN"), 0);
            if (c.questionFileThere) board.put("DATA/KWZVOTE.QTN", "");

            compactQuestions(board.run);

            EXPECT_EQ(board.filesByName(), expectedFiles({1, 2}));
            EXPECT_EQ(board.run.questionCount, 2);
            EXPECT_EQ(board.events.warnings.size(), 1u);
        }
    }
}

// A copy from a backup, another board or an older run beside a question
// file that holds questions: the question file stays, and a copy holding more
// questions is kept aside (replacing an older one), never installed.
TEST(CompactQuestions, ATempFileBesideQuestionsNeverReplacesThem) {
    const auto stale =
        CompactionBoard::recordBytes({CompactionBoard::record(7, false), CompactionBoard::record(8, false),
                                      CompactionBoard::record(9, true), CompactionBoard::record(10, false)});
    struct Case {
        const char* name;
        std::string temp;
        bool keptAside;
    };
    const Case cases[] = {
        {"more questions than the question file", stale, true},
        {"more questions and a partial record", stale + "xy", true},
        {"as many questions", stale.substr(0, 3 * QuestionRecord::kSize), false},
        {"fewer questions", stale.substr(0, QuestionRecord::kSize), false},
    };
    for (const auto& home : test::kBoardHomes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(home.name) + ", " + c.name);
            CompactionBoard board(home);
            board.putPattern("kdk");
            board.put("DATA/KWZVOTE.TMP", c.temp);
            board.put("DATA/KWZVOTE.OLD", "an older copy kept aside");

            compactQuestions(board.run);

            auto expected = expectedFiles({1, 3});
            expected["/board/DATA/KWZVOTE.OLD"] = c.keptAside ? c.temp : "an older copy kept aside";
            EXPECT_EQ(board.filesByName(), expected);
            EXPECT_EQ(board.run.questionCount, 2);
            EXPECT_EQ(board.events.warnings.size(), c.keptAside ? 1u : 0u);
        }
    }
}

TEST(CompactQuestions, TrailingPartialRecordIsDroppedEvenWithNothingDeleted) {
    CompactionBoard board;
    board.putPattern("kkk");
    board.put("DATA/KWZVOTE.QTN", board.get("DATA/KWZVOTE.QTN") + "partial");

    compactQuestions(board.run);

    EXPECT_EQ(board.fs.files(), expectedFiles({1, 2, 3}));
    EXPECT_EQ(board.progress.shown, range(1, 3));  // one pass: nothing was removed
}

// Only dropping a partial last record touches no per-question file, so a
// missing display directory is not the compaction's business (the tally
// meets it at the first answer menu).
TEST(CompactQuestions, APartialRecordIsDroppedWithoutTheDisplayDirectory) {
    CompactionBoard board;
    board.putPattern("kkk");
    board.put("DATA/KWZVOTE.QTN", board.get("DATA/KWZVOTE.QTN") + "partial");
    board.run.menuDir = "NOMENUS\\";

    compactQuestions(board.run);

    EXPECT_EQ(board.get("DATA/KWZVOTE.QTN"), expectedFiles({1, 2, 3})["/board/DATA/KWZVOTE.QTN"]);
    EXPECT_FALSE(compactionPending(board.run));
}

// What the board shows that a step would fail on ends the run while
// planning: nothing changed, no journal (so the lock is released), and
// row 1 at the record where the one-by-one renumbering meets it.
TEST(CompactQuestions, AFailureTheBoardShowsEndsTheRunBeforeAnythingChanges) {
    struct Case {
        const char* name;
        std::function<void(CompactionBoard&)> arrange;
        int code;
        int shown;
    };
    const std::string deepMenus =
        "MENUS/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/"
        "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/AB";
    const Case cases[] = {
        // Question 4 moves to 3: its answer menu is looked at first there.
        {"a directory under a question's file name",
         [](CompactionBoard& b) {
             EXPECT_EQ(b.fs.remove("/board/MENUS/KWZV4.MNU"), 0);
             b.fs.makeDirectory("/board/MENUS/KWZV4.MNU");
         },
         75, 4},
        // Question 2 is deleted: its answer menu is the first display file.
        {"a missing display directory", [](CompactionBoard& b) { b.run.menuDir = "NOMENUS\\"; }, 76, 2},
        // KWZV9.MNU still fits in 129 characters, KWZV10.MNU does not.
        {"a name too long",
         [&deepMenus](CompactionBoard& b) {
             b.fs.makeDirectory("/board/" + deepMenus);
             b.run.menuDir = deepMenus + "/";
             for (char& c : b.run.menuDir) c = c == '/' ? '\\' : c;
         },
         64, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompactionBoard board;
        board.putPattern(std::string("kdkkkkkkkdkk"));
        board.put("DATA/KWZVUSER.DAT", "");
        c.arrange(board);
        const auto before = board.fs.files();
        try {
            compactQuestions(board.run);
            ADD_FAILURE() << "no error";
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), c.code) << e.detail();
        }
        board.files.closeAllChannels();
        EXPECT_EQ(board.fs.files(), before);
        EXPECT_FALSE(compactionPending(board.run));
        std::string row1 = "Num. Questions:  " + std::to_string(c.shown) + " ";
        EXPECT_EQ(board.console.row(1), row1 + std::string(80 - row1.size(), ' '));
    }
}

TEST(CompactQuestions, MissingFilesAreNoError) {
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        std::vector<std::string> absentAfter;
    };
    const Case cases[] = {
        // The file under the new number goes all the same; nothing takes its place.
        {"moving question without answer texts", {"MENUS/KWZV3.MNU"}, {"MENUS/KWZV2.MNU"}},
        {"moving question without any file",
         {"MENUS/KWZV3.MNU", "MENUS/KWZR3.MNU", "DATA/KWZVANSR.3"},
         {"MENUS/KWZV2.MNU", "MENUS/KWZR2.MNU", "DATA/KWZVANSR.2"}},
        {"deleted question without any file", {"MENUS/KWZV2.MNU", "MENUS/KWZR2.MNU", "DATA/KWZVANSR.2"}, {}},
    };
    for (const auto& home : test::kBoardHomes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(home.name) + ", " + c.name);
            CompactionBoard board(home);
            board.putPattern("kdk");
            for (const auto& name : c.missing) EXPECT_EQ(board.remove(name), 0) << name;

            compactQuestions(board.run);

            auto expected = expectedFiles({1, 3});
            for (const auto& name : c.absentAfter) expected.erase("/board/" + name);
            EXPECT_EQ(board.filesByName(), expected);
        }
    }
}

TEST(CompactQuestions, QuestionsThatKeepTheirNumberAreNotLookedAt) {
    CompactionBoard board;
    board.putPattern("kkd");
    // Any probe of the files of 1 or 2 would fail the run.
    for (const char* name : {"KWZV1.", "KWZR1.", "KWZVANSR.1", "KWZV2.", "KWZR2.", "KWZVANSR.2"}) {
        board.fs.injectFault({FsOp::Open, name, EACCES, 0, -1});
        board.fs.injectFault({FsOp::Stat, name, EACCES, 0, -1});
    }
    compactQuestions(board.run);
    EXPECT_EQ(board.fs.files(), expectedFiles({1, 2}));
}

TEST(CompactQuestions, ABoardWithNothingToDoIsNotWritten) {
    CompactionBoard board;
    board.putPattern("kkkk");
    board.put("DATA/KWZVUSER.DAT", "");
    const auto before = board.fs.files();

    compactQuestions(board.run);

    EXPECT_EQ(board.fs.mutationCount(), 0);
    EXPECT_EQ(board.fs.syncCount(), 0);
    EXPECT_EQ(board.fs.files(), before);
}

TEST(CompactQuestions, SyncsAreAFixedNumberWhateverTheBoardSize) {
    auto syncsFor = [](const std::string& pattern) {
        CompactionBoard board;
        board.putPattern(pattern);
        compactQuestions(board.run);
        return board.fs.syncCount();
    };
    std::string big;
    for (int i = 0; i < 150; ++i) big += "kd";
    const auto small = syncsFor("kdk");
    EXPECT_EQ(syncsFor(big), small);
    EXPECT_EQ(syncsFor("kkd"), small);
    EXPECT_LE(small, 10);
}

TEST(CompactQuestions, FileSystemCaseIsIgnored) {
    CompactionBoard board;
    board.putPattern("dk");
    EXPECT_EQ(board.fs.remove("/board/DATA/KWZVANSR.2"), 0);
    board.put("DATA/kwzvansr.2", CompactionBoard::votesOf(2));

    compactQuestions(board.run);

    EXPECT_EQ(board.get("DATA/KWZVANSR.1"), CompactionBoard::votesOf(2));
    EXPECT_FALSE(board.has("DATA/kwzvansr.2"));
}

// A case-keeping host can hold a name in two spellings. Whatever the
// compaction deletes, moves or replaces leaves no other spelling under the
// name, so none is later read as another question's file; each is kept
// aside under a name the run never reads (nothing a sysop might want is
// lost), and the rest is as always.
TEST(CompactQuestions, ANameHeldInTwoSpellingsKeepsTheSecondSpellingAside) {
    struct Case {
        const char* name;
        const char* pattern;
        std::vector<std::string> missing;          // files of the pattern taken away first
        std::map<std::string, std::string> extra;  // second spellings put beside
        std::vector<int> kept;
        std::vector<std::string> absentAfter;  // files of the kept numbers that are not there
        std::vector<std::string> keptAside;    // the extras found under their name and .OLD afterwards
    };
    const Case cases[] = {
        // Question 3 deleted, 4 without votes: 3's stale second spelling must not become new 3's votes.
        {"deleted question's answers file",
         "kkdk",
         {"DATA/KWZVANSR.4"},
         {{"DATA/Kwzvansr.3", "stale votes"}},
         {1, 2, 4},
         {"DATA/KWZVANSR.3"},
         {"DATA/Kwzvansr.3"}},
        {"deleted last question's display",
         "kd",
         {},
         {{"MENUS/kwzr2.mnu", "stale display"}},
         {1},
         {},
         {"MENUS/kwzr2.mnu"}},
        {"file replaced by a moving one",
         "kdk",
         {},
         {{"MENUS/kwzv2.mnu", "stale menu"}},
         {1, 3},
         {},
         {"MENUS/kwzv2.mnu"}},
        {"file moving away, its name left empty",
         "kdk",
         {},
         {{"DATA/kwzvansr.3", "stale votes"}},
         {1, 3},
         {},
         {"DATA/kwzvansr.3"}},
        // No spelling is the full form: the smallest is the one a lookup picks, and it moves.
        {"only other spellings",
         "kdk",
         {"MENUS/KWZV3.MNU"},
         {{"MENUS/Kwzv3.mnu", CompactionBoard::menuOf(3)}, {"MENUS/kwzv3.MNU", "stale menu"}},
         {1, 3},
         {},
         {"MENUS/kwzv3.MNU"}},
        // The copy replaces the question file: an old second spelling must not stay to be read as the questions.
        {"question file replaced",
         "kdk",
         {},
         {{"DATA/kwzvote.qtn", "stale questions"}},
         {1, 3},
         {},
         {"DATA/kwzvote.qtn"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompactionBoard board;
        board.putPattern(c.pattern);
        for (const auto& name : c.missing) EXPECT_EQ(board.fs.remove("/board/" + name), 0) << name;
        for (const auto& [name, bytes] : c.extra) board.put(name, bytes);

        compactQuestions(board.run);

        auto expected = expectedFiles(c.kept);
        for (const auto& name : c.absentAfter) expected.erase("/board/" + name);
        for (const auto& name : c.keptAside) expected["/board/" + name + ".OLD"] = c.extra.at(name);
        EXPECT_EQ(board.fs.files(), expected);
        ASSERT_EQ(board.events.warnings.size(), c.keptAside.size());
        for (const auto& warning : board.events.warnings)
            EXPECT_NE(warning.find(".OLD: the compaction deletes, moves or replaces"), std::string::npos) << warning;
    }
}

// What was kept aside on an earlier night stays: the next one has a name of its own.
TEST(CompactQuestions, ASpellingKeptAsideNeverReplacesOneKeptBefore) {
    CompactionBoard board;
    board.putPattern("kdk");
    board.put("DATA/kwzvote.qtn", "stale questions");
    board.put("DATA/kwzvote.qtn.OLD", "kept on an earlier night");

    compactQuestions(board.run);

    auto expected = expectedFiles({1, 3});
    expected["/board/DATA/kwzvote.qtn.OLD"] = "kept on an earlier night";
    expected["/board/DATA/kwzvote.qtn.OLD2"] = "stale questions";
    EXPECT_EQ(board.fs.files(), expected);
}

std::string manyKept(int count, std::vector<int> deleted) {
    std::string pattern(static_cast<std::size_t>(count), 'k');
    for (int n : deleted) pattern[static_cast<std::size_t>(n - 1)] = 'd';
    return pattern;
}

void putManyQuestions(CompactionBoard& board, int count, std::vector<int> deleted) {
    std::vector<QuestionRecord> records;
    const auto pattern = manyKept(count, std::move(deleted));
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        records.push_back(CompactionBoard::record(static_cast<int>(i + 1), pattern[i] == 'd'));
    }
    board.putQuestions(records);
}

// KWZVANSR.1230 to KWZVANSR.1239 are all the file KWZVANSR.123, which is
// question 123's too: deleting 1235 must neither delete it nor move
// KWZVANSR.124 (124's and 1240's) onto it. The rest is carried out.
TEST(CompactQuestions, AboveQuestion999NoKeptQuestionLosesItsSharedAnswersFile) {
    CompactionBoard board;
    putManyQuestions(board, 1240, {1235});
    board.put("DATA/KWZVANSR.123", "votes of 123 and 1230 to 1239");
    board.put("DATA/KWZVANSR.124", "votes of 124 and 1240 to 1249");
    board.put("MENUS/KWZV1236.MNU", "menu of 1236");
    board.put("MENUS/KWZV1240.MNU", "menu of 1240");

    compactQuestions(board.run);

    EXPECT_EQ(board.get("DATA/KWZVANSR.123"), "votes of 123 and 1230 to 1239");
    EXPECT_EQ(board.get("DATA/KWZVANSR.124"), "votes of 124 and 1240 to 1249");
    EXPECT_EQ(board.get("MENUS/KWZV1235.MNU"), "menu of 1236");
    EXPECT_EQ(board.get("MENUS/KWZV1239.MNU"), "menu of 1240");
    EXPECT_FALSE(board.has("MENUS/KWZV1240.MNU"));
    EXPECT_EQ(board.run.questionCount, 1239);
    const auto f = CompactionBoard::full;
    EXPECT_EQ(
        board.events.warnings,
        (std::vector<std::string>{
            "The board holds 1240 questions: numbers above 999 share answers files (KWZVANSR.1234 is KWZVANSR.123)",
            f("DATA\\KWZVANSR.123") + " is kept although question 1235 is deleted: it is also the file of "
                                      "question 123, 1230, 1231, 1232, 1233 and 5 more (numbers above 999 "
                                      "share answers files)",
            f("DATA\\KWZVANSR.124") + " is not moved to " + f("DATA\\KWZVANSR.123") +
                " for question 1240 (now 1239): that would lose the file of question 124, 123, 1230, 1231, "
                "1232 and 6 more (numbers above 999 share answers files)",
        }));
}

// A step left out is told only where a file would have been lost.
TEST(CompactQuestions, SharedAnswersFilesThatDoNotExistAreNotWarnedAbout) {
    CompactionBoard board;
    putManyQuestions(board, 1240, {1000});
    board.put("DATA/KWZVANSR.101", "votes of 101 and 1010 to 1019");

    compactQuestions(board.run);

    // 1010 > 1009 would move KWZVANSR.101 onto KWZVANSR.100, taking it from 101 and 1011 to 1019.
    EXPECT_EQ(board.get("DATA/KWZVANSR.101"), "votes of 101 and 1010 to 1019");
    EXPECT_FALSE(board.has("DATA/KWZVANSR.100"));
    // 1020 > 1019 would move KWZVANSR.102 over it: told too. No other shared file exists.
    const auto f = CompactionBoard::full;
    ASSERT_EQ(board.events.warnings.size(), 3u);
    EXPECT_EQ(
        board.events.warnings[1].rfind(f("DATA\\KWZVANSR.101") + " is not moved to " + f("DATA\\KWZVANSR.100"), 0), 0u);
    EXPECT_EQ(
        board.events.warnings[2].rfind(f("DATA\\KWZVANSR.102") + " is not moved to " + f("DATA\\KWZVANSR.101"), 0), 0u);
}

TEST(CompactQuestions, ANumberFrom10000OnEndsTheRunBeforeAnythingChanges) {
    CompactionBoard board;
    putManyQuestions(board, 10001, {3});
    board.putFilesOf(3);
    board.putFilesOf(4);
    board.put("DATA/KWZVUSER.DAT", "");
    const auto before = board.fs.files();
    try {
        compactQuestions(board.run);
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 64);
    }
    EXPECT_EQ(board.fs.files(), before);
    EXPECT_FALSE(compactionPending(board.run));
}

TEST(CompactQuestions, ATornJournalIsDiscardedAndTheFilesAreAsBefore) {
    CompactionBoard board;
    board.putPattern("kdk");
    CompactionPlan plan;
    plan.oldCount = 3;
    auto journal = encodeJournal(plan);
    board.put("DATA/KWZVOTE.JNL", journal.substr(0, 20));
    EXPECT_FALSE(compactionPending(board.run));

    compactQuestions(board.run);

    EXPECT_EQ(board.fs.files(), expectedFiles({1, 3}));
    EXPECT_EQ(board.events.warnings.size(), 1u);
}

TEST(CompactionPending, TrueWhileAWholeJournalIsOnDisk) {
    CompactionBoard board;
    board.putPattern("kdk");
    EXPECT_FALSE(compactionPending(board.run));
    // A compaction stopped just after its journal was written.
    board.fs.injectFault({FsOp::Rename, "", EIO, 0, -1});
    EXPECT_THROW(compactQuestions(board.run), RunError);
    board.files.closeAllChannels();
    EXPECT_TRUE(compactionPending(board.run));

    board.fs.clearFaults();
    compactQuestions(board.run);
    EXPECT_FALSE(compactionPending(board.run));
    EXPECT_EQ(board.fs.files(), expectedFiles({1, 3}));
}

// The copy a journal was written after can be lost since (a sysop's
// DEL *.TMP): the question file still holds the records it was made from.
TEST(CompactQuestions, AJournalWhoseCopyIsGoneIsFinishedFromTheQuestionFile) {
    struct Case {
        const char* name;
        FsOp stoppedAt;
    };
    for (auto c :
         {Case{"stopped setting files aside", FsOp::Rename}, Case{"stopped installing the copy", FsOp::Replace}}) {
        SCOPED_TRACE(c.name);
        CompactionBoard board;
        board.putPattern("kdkk");
        board.fs.injectFault({c.stoppedAt, "", EIO, 0, -1});
        EXPECT_THROW(compactQuestions(board.run), RunError);
        board.files.closeAllChannels();
        board.fs.clearFaults();
        ASSERT_TRUE(compactionPending(board.run));
        EXPECT_EQ(board.fs.remove("/board/DATA/KWZVOTE.TMP"), 0);

        compactQuestions(board.run);

        EXPECT_EQ(board.fs.files(), expectedFiles({1, 3, 4}));
        EXPECT_EQ(board.run.questionCount, 3);
    }
}

TEST(CompactQuestions, AFailedWriteOfTheCopyLeavesTheBoardAsItWas) {
    CompactionBoard board;
    board.putPattern("kdkk");
    board.put("DATA/KWZVUSER.DAT", "");
    const auto before = board.fs.files();
    std::uint64_t used = 0;
    for (const auto& [path, bytes] : before) used += bytes.size();
    board.fs.setSpaceLimit(used + 2 * QuestionRecord::kSize);  // the copy needs three records

    try {
        compactQuestions(board.run);
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), 61);
    }
    board.files.closeAllChannels();
    auto after = board.fs.files();
    after.erase("/board/DATA/KWZVOTE.TMP");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(compactionPending(board.run));

    board.fs.setSpaceLimit(std::nullopt);
    compactQuestions(board.run);
    EXPECT_EQ(board.fs.files(), expectedFiles({1, 3, 4}));
}

}  // namespace
}  // namespace kwz

namespace kwz {
namespace {

// A board kept in a host directory whose name is no 8.3 name: the full
// forms of its files do not resolve back, so the plan must not be carried
// out through them.
TEST(CompactQuestions, WorksInAHostDirectoryWithALongName) {
    MemoryFileSystem fs;
    fs.makeDirectory("/srv/voting-door-board/DATA");
    fs.makeDirectory("/srv/voting-door-board/MENUS");
    BoardStack stack{fs, "/srv/voting-door-board"};
    RunContext& ctx = stack.context;
    ctx.dataDir = "DATA\\";
    ctx.menuDir = "MENUS\\";
    const std::string root = "/srv/voting-door-board/";
    fs.writeFile(root + "DATA/KWZVOTE.QTN",
                 CompactionBoard::recordBytes({CompactionBoard::record(1, true), CompactionBoard::record(2, false)}));
    fs.writeFile(root + "DATA/KWZVANSR.2", CompactionBoard::votesOf(2));
    fs.writeFile(root + "MENUS/KWZV2.MNU", CompactionBoard::menuOf(2));

    compactQuestions(ctx);

    EXPECT_EQ(ctx.questionCount, 1);
    EXPECT_EQ(fs.readFile(root + "DATA/KWZVANSR.1"), CompactionBoard::votesOf(2));
    EXPECT_EQ(fs.readFile(root + "MENUS/KWZV1.MNU"), CompactionBoard::menuOf(2));
    EXPECT_FALSE(fs.exists(root + "DATA/KWZVANSR.2"));
    EXPECT_FALSE(compactionPending(ctx));
}

}  // namespace
}  // namespace kwz
