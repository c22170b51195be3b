/*
 * Tests how ReportFile replaces a report as a whole: the new text goes to a temporary file, which
 * is synced and then put in place of the old one. An in-memory file system supplies the faults,
 * crashes, owners and power losses that a real disk would not give on demand. Problems come back
 * as text in an optional, with nullopt for success, so the tests check both the wording and the
 * files left behind. probe checks the path ahead of a write, and after it path names the file that
 * a link leads to.
 */
#include "report/report_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "testing/memory_file_system.h"

namespace kwz {
namespace {

// fs is declared first because file is built with it. The constructor body runs after both, so
// ReportFile is constructed before /logs exists.
struct FileBoard {
    MemoryFileSystem fs;
    FileBoard() { fs.makeDirectory("/logs"); }
    ReportFile file{fs, "/logs/kwz.json", "42"};
};

TEST(ReportFile, WritesTheDocumentAndLeavesNoTemporaryFile) {
    FileBoard board;
    board.fs.writeFile("/logs/kwz.json", "yesterday");
    EXPECT_EQ(board.file.write("{\"new\": 1}\n"), std::nullopt);
    // Comparing the whole map shows that the old report was replaced and also that no other file
    // remains.
    EXPECT_EQ(board.fs.files(), (std::map<std::string, std::string>{{"/logs/kwz.json", "{\"new\": 1}\n"}}));
}

// A share may answer EIO to a cut of a file's length: the temporary file is
// made new and empty instead, and one left by a killed run with this
// process id is removed first, never appended to.
TEST(ReportFile, TheTemporaryFileIsMadeNewNotCut) {
    FileBoard board;
    // The name is the report's path with .42.tmp added, 42 being the id given to ReportFile. The
    // old text is longer than the new one, so writing over it in place would leave its tail
    // behind.
    board.fs.writeFile("/logs/kwz.json.42.tmp", "left by a killed run, and longer than the report");
    board.fs.injectFault({FsOp::Truncate, "", EIO, 0, -1});
    EXPECT_EQ(board.file.write("{\"new\": 1}\n"), std::nullopt);
    EXPECT_EQ(board.fs.files(), (std::map<std::string, std::string>{{"/logs/kwz.json", "{\"new\": 1}\n"}}));
}

TEST(ReportFile, AFailureKeepsTheOldReportWholeAndCleansUp) {
    // One case for each step of a write, in the order they happen: create, write, sync, replace.
    // The texts are parts of the message, so the last two leave the system's reason unchecked.
    const struct {
        MemoryFileSystem::Fault fault;
        const char* says;
    } cases[] = {
        {{FsOp::Open, "kwz.json.42.tmp", EACCES}, "cannot create the report /logs/kwz.json: Permission denied"},
        {{FsOp::Write, "", EIO}, "cannot write the report /logs/kwz.json: Input/output error"},
        {{FsOp::Sync, "", EIO}, "cannot write the report"},
        {{FsOp::Replace, "", EXDEV}, "cannot put in place the report"},
    };
    for (const auto& c : cases) {
        // Each case gets its own board, so a fault or a leftover file cannot carry over into the
        // next.
        FileBoard board;
        board.fs.writeFile("/logs/kwz.json", "yesterday");
        board.fs.injectFault(c.fault);
        const auto problem = board.file.write("{\"new\": 1}\n");
        ASSERT_TRUE(problem.has_value()) << c.says;
        EXPECT_NE(problem->find(c.says), std::string::npos) << *problem;
        EXPECT_EQ(board.fs.files(), (std::map<std::string, std::string>{{"/logs/kwz.json", "yesterday"}})) << c.says;
    }
}

TEST(ReportFile, AFullDiskIsAFailureNotAShortReport) {
    FileBoard board;
    // The document is 30 bytes, so 4 bytes of space run out during the write. No report existed
    // before, and the half-written temporary file must be gone too, which leaves no files at all.
    board.fs.setSpaceLimit(4);
    const auto problem = board.file.write("{\"a much longer document\": 1}\n");
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("No space left on device"), std::string::npos) << *problem;
    EXPECT_EQ(board.fs.files(), (std::map<std::string, std::string>{}));
}

TEST(ReportFile, AStopAtAnyPointLeavesTheOldReportOrTheNewOneWhole) {
    for (bool powerLoss : {false, true}) {
        // Stops the write after 0, 1, 2, ... changes until one round gets through, so the test
        // need not know how many changes a write makes and still covers them all if a step is
        // added.
        for (std::int64_t stop = 0;; ++stop) {
            FileBoard board;
            board.fs.writeFile("/logs/kwz.json", "yesterday");
            board.fs.stopAfterMutations(stop);
            bool stopped = false;
            try {
                board.file.write("today\n");
            } catch (const SimulatedCrash&) {
                stopped = true;
            }
            // A power loss comes before the restart, so whatever had not been made durable by then
            // is put to the test. The round that was not stopped goes through it as well.
            if (powerLoss) board.fs.powerLoss();
            board.fs.restart();
            const auto report = board.fs.readFile("/logs/kwz.json");
            // A missing report fails here too, so there may be no moment between removing the old
            // file and placing the new one.
            ASSERT_TRUE(report == "yesterday" || report == "today\n")
                << "stop " << stop << (powerLoss ? " with power loss: " : ": ") << report.value_or("<none>");
            if (!stopped) {
                EXPECT_EQ(report, "today\n") << "a write that was not stopped is durable";
                break;
            }
        }
    }
}

// A link under the report's name is followed only when the run's user made
// it and owns the directory it points into: else whoever planted it could
// have a run as root replace any file with the report.
TEST(ReportFile, ALinkIsFollowedOnlyWhenItAndTheDirectoryItPointsIntoAreTheUsers) {
    constexpr unsigned kRunner = 1000;
    constexpr unsigned kDoor = 2000;
    const struct {
        const char* name;
        std::string target;
        unsigned linkOwner;
        unsigned targetDirOwner;
        const char* refusal;  // null: followed
    } cases[] = {
        {"the user's link into the user's directory", "/srv/reports/kwz.json", kRunner, kRunner, nullptr},
        {"another user's link", "/srv/reports/kwz.json", kDoor, kRunner,
         "the report /logs/kwz.json is a symbolic link of user 2000, not of the user kwzmaint runs as"},
        {"the user's link into another user's directory", "/srv/reports/kwz.json", kRunner, kDoor,
         "the report /logs/kwz.json is a symbolic link into /srv/reports, a directory of user 2000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileBoard board;
        board.fs.writeFile("/srv/reports/kwz.json", "yesterday");
        board.fs.writeFile("/etc/shadow", "secret");
        board.fs.makeSymbolicLink("/logs/kwz.json", c.target);
        // Sets the owner of the link, not of its target; the directory's owner is set separately,
        // so each case can get one of the two wrong.
        board.fs.setOwnership("/logs/kwz.json", {0777, c.linkOwner, c.linkOwner});
        board.fs.setOwnership("/srv/reports", {0755, c.targetDirOwner, c.targetDirOwner});
        board.fs.setRunningUser(kRunner, kRunner);
        const auto problem = board.file.probe();
        if (c.refusal) {
            ASSERT_TRUE(problem.has_value());
            EXPECT_NE(problem->find(c.refusal), std::string::npos) << *problem;
            EXPECT_EQ(board.fs.readFile("/srv/reports/kwz.json"), "yesterday");
            continue;
        }
        ASSERT_EQ(problem, std::nullopt);
        // After a successful probe the path is the link's target, so a write replaces that file
        // and leaves the link standing.
        EXPECT_EQ(board.file.path(), c.target);
        // Stopped after its first change: the temporary file lies beside the file it replaces.
        board.fs.stopAfterMutations(1);
        EXPECT_THROW((void)board.file.write("today\n"), SimulatedCrash);
        board.fs.restart();
        // The one change allowed was creating the temporary file, so its place shows which
        // directory the write works in.
        EXPECT_EQ(board.fs.readFile("/srv/reports/kwz.json.42.tmp"), "");
        EXPECT_EQ(board.fs.readFile("/etc/shadow"), "secret");
    }
}

TEST(ReportFile, ProbeTellsAMissingDirectoryOrADirectoryAndChangesNothing) {
    FileBoard board;
    // A report that does not exist yet is no problem as long as its directory does, and probing
    // must not create it.
    EXPECT_EQ(board.file.probe(), std::nullopt);
    EXPECT_EQ(board.fs.files(), (std::map<std::string, std::string>{}));

    // An unusable path is reported by probe when it is called; constructing the ReportFile raises
    // no complaint.
    ReportFile nowhere{board.fs, "/nowhere/kwz.json", "42"};
    const auto missing = nowhere.probe();
    ASSERT_TRUE(missing.has_value());
    EXPECT_NE(missing->find("cannot create the report /nowhere/kwz.json: No such file or directory"), std::string::npos)
        << *missing;

    ReportFile directory{board.fs, "/logs", "42"};
    const auto isDirectory = directory.probe();
    ASSERT_TRUE(isDirectory.has_value());
    EXPECT_NE(isDirectory->find("Is a directory"), std::string::npos) << *isDirectory;
}

}  // namespace
}  // namespace kwz
