/*
 * Starts the nightly run on a test board whose file owners, modes and running user are set by
 * hand, with the permission check hooked in ahead of the first change. A test builds a NightBoard,
 * spoils one of these and calls run(). Refusals are then read from the outcome and a snapshot of
 * the files, warnings from the observer the context reports to.
 */
#include "tools/board_permissions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "night/nightly_run.h"
#include "support/test_board.h"
#include "testing/fake_clock.h"

namespace kwz {
namespace {

using test::pathsField;
using test::TestBoard;

constexpr unsigned kBoardsUser = 1000;
constexpr unsigned kOtherUser = 2000;

// Copies both views into strings, since a string_view need not outlive the callback. codes[i] and
// texts[i] belong to the same warning.
class Warnings : public RunObserver {
public:
    void onWarning(std::string_view code, std::string_view text) override {
        codes.emplace_back(code);
        texts.emplace_back(text);
    }
    std::vector<std::string> codes;
    std::vector<std::string> texts;
};

// Three questions, the second marked deleted (so question 3's files move to
// number 2), with displays of an earlier night, as the board's user made it.
struct NightBoard : TestBoard {
    NightBoard() {
        // The third field names the data directory and the fifth the display directory, so the
        // files put below have to lie under DATA and MENUS.
        put("syspaths.cfg", pathsField("") + pathsField("") + pathsField("DATA") + pathsField("") +
                                pathsField("MENUS") + std::string(160, ' '));
        putUsers({"ALICE", "BOB"});
        putQuestions(
            {question("First", "010124", 2, 1), question("Gone", "      ", 2, 1), question("Third", "030124", 2, 2)});
        for (int n : {1, 2, 3}) {
            putAnswers(n, {1, 2, 0});
            putMenu(n, {"Yes", "No"});
            put("MENUS/KWZR" + std::to_string(n) + ".MNU", "old display\r\n");
        }
        put("DATA/KWZR1.RND", "old counts");
        fs.setRunningUser(kBoardsUser, kBoardsUser);
    }

    RunOutcome run() {
        NightlyRunOptions options{"1", {}, false};
        options.beforeChanges = refuseWhatTheRunMayNotDo;
        return runNightly(context, clock, options);
    }

    // Members are built in the order they are declared and listenWith is handed the observer, so
    // warnings has to stand above context.
    test::FakeClock clock;
    Warnings warnings;
    RunContext& context = listenWith(warnings);
};

// What tonight's run may not do it finds before it changes anything: the
// run ends there with the refusal's code, the file and what to do, the lock
// released, nothing else on the board touched.
TEST(RefuseWhatTheRunMayNotDo, EndsTheRunBeforeItChangesAnything) {
    const struct {
        const char* problem;
        std::function<void(NightBoard&)> spoil;
        int code;
        const char* hostPath;
        const char* says;
    } cases[] = {
        {"a display directory the user may not write",
         [](NightBoard& b) {
             // Mode 0555 lacks the write bit for the owner too, and the owner is the running user,
             // so the refusal comes from the mode and not from a foreign owner.
             b.fs.setOwnership("/board/MENUS", {0555, kBoardsUser, kBoardsUser});
         },
         75, "/board/MENUS", "cannot create, rename or delete files in the display directory"},
        {"a data directory the user may not write",
         [](NightBoard& b) {
             b.fs.setOwnership("/board/DATA", {0555, kBoardsUser, kBoardsUser});
         },
         75, "/board/DATA", "cannot create, rename or delete files in the data directory"},
        {"another user's answers file to move in a sticky directory",
         [](NightBoard& b) {
             // In a sticky directory a file may be renamed by its owner, the directory's owner or
             // root. User 1000 is none of these here, though 0777 lets it write to the directory
             // and 0666 to the file. File 3 is the one that has to move to number 2.
             b.fs.setOwnership("/board/DATA", {01777, 0, 0});
             b.fs.setOwnership("/board/DATA/KWZVANSR.3", {0666, kOtherUser, kOtherUser});
         },
         58, "/board/DATA/KWZVANSR.3", "cannot be renamed by the user kwzmaint runs as"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        NightBoard board;
        c.spoil(board);
        // Taken after the spoiling, so a difference later on is the run's doing; a lock file left
        // behind would show up as one.
        const auto before = board.fs.files();
        const RunOutcome outcome = board.run();
        ASSERT_EQ(outcome.status, RunStatus::Fatal) << outcome.message;
        EXPECT_EQ(outcome.error->code(), c.code);
        EXPECT_EQ(outcome.error->hostPath(), c.hostPath);
        EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.find("it stops before it changes anything; run kwzmaint as the board's user"),
                  std::string::npos)
            << outcome.message;
        EXPECT_FALSE(outcome.lockKept);
        EXPECT_EQ(board.fs.files(), before) << "the lock released, nothing else changed";
    }
}

// Run by another user than the question file's owner (root, say), the run
// goes on, saying so once.
TEST(RefuseWhatTheRunMayNotDo, WarnsWhenTheRunsUserIsNotTheQuestionFilesOwner) {
    NightBoard sound;
    EXPECT_EQ(sound.run().status, RunStatus::Completed);
    EXPECT_TRUE(sound.warnings.codes.empty()) << sound.warnings.texts.front();

    NightBoard board;
    board.fs.setRunningUser(0, 0);
    const RunOutcome outcome = board.run();
    EXPECT_EQ(outcome.status, RunStatus::Completed) << outcome.message;
    // Comparing the whole list proves there is exactly one warning, and stopping here on a
    // mismatch keeps front() off an empty list.
    ASSERT_EQ(board.warnings.codes, std::vector<std::string>{"not-the-boards-user"});
    EXPECT_NE(board.warnings.texts.front().find("KWZVOTE.QTN belongs to user 1000, group 1000, not to the user "
                                                "kwzmaint runs as"),
              std::string::npos)
        << board.warnings.texts.front();
}

}  // namespace
}  // namespace kwz
