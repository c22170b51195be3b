/*
 * Runs SiteWriter on real directories and compares what is on disk with the pages asked for. Both
 * sides become maps from file name to bytes, so a missing, extra or altered file shows up as a
 * difference. The rule tested throughout is that a site directory changes as a whole or not at
 * all, whether a write succeeds, is refused, fails or is stopped part way. Each test gets its own
 * scratch root with the site at root/polls, so anything else found in root is a leftover.
 */
#include "tools/site_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "format/run_error.h"
#include "support/child_process.h"

namespace kwz {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;

Tree treeOf(const fs::path& directory) {
    Tree tree;
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Subdirectories are recorded but not entered, so a change deeper down would not show.
        tree[entry.path().filename().string()] = entry.is_directory() ? "<dir>" : bytes.str();
    }
    return tree;
}

// The generation is written into each page, so a directory mixing pages of two writes equals
// neither of them.
std::vector<SitePage> site(const std::string& generation, std::size_t questions) {
    std::vector<SitePage> pages = {{"index.html", "<p>index " + generation + "</p>"}};
    for (std::size_t n = 1; n <= questions; ++n) {
        pages.push_back({"question-" + std::to_string(n) + ".html", "<p>" + generation + " " + std::to_string(n)});
    }
    return pages;
}

Tree treeOf(const std::vector<SitePage>& pages) {
    Tree tree;
    for (const auto& page : pages) tree[page.name] = page.html;
    return tree;
}

// What a site directory holds apart from its marker.
Tree pagesIn(const fs::path& directory) {
    Tree tree = treeOf(directory);
    // erase returns how many entries it removed, so this both demands the marker and takes it out,
    // leaving a map that can be compared with the pages alone.
    EXPECT_EQ(tree.erase(std::string(kSiteMarker)), 1u) << directory << " lacks the marker";
    return tree;
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next line reads them.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What stands at a path: a directory's files, or a file's bytes.
Tree contentsAt(const fs::path& path) {
    if (fs::is_directory(path)) return treeOf(path);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return {{"<file>", bytes.str()}};
}

// Derives from nothing, so the test's handler catches only its own stop and a real error from the
// writer still fails the test.
struct Stopped {};

class SiteWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = kwz::test::makeScratchDirectory(fs::temp_directory_path());
        // Only the path is set. The directory is not created, because an existing one without a
        // marker would be refused.
        dir = root / "polls";
    }
    void TearDown() override { fs::remove_all(root); }

    // Only the site itself beside it: nothing half made is left.
    void expectNothingBeside() {
        // This also passes when the site itself is missing, so callers check its contents
        // separately.
        for (const auto& entry : fs::directory_iterator(root)) EXPECT_EQ(entry.path(), dir) << "left beside the site";
    }

    fs::path root;
    fs::path dir;
};

TEST_F(SiteWriterTest, ANewDirectoryGetsTheWholeSiteAndItsMarker) {
    SiteWriter writer(dir.string(), "1");
    EXPECT_EQ(writer.refusal(), std::nullopt);
    writer.write(site("first", 3));
    EXPECT_EQ(pagesIn(dir), treeOf(site("first", 3)));
    expectNothingBeside();
}

TEST_F(SiteWriterTest, ASiteOfOursIsReplacedWholeAndKeepsItsPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps no POSIX permission bits";
#endif
    SiteWriter(dir.string(), "1").write(site("first", 5));
    // Mode 0750 differs from the 0755 a new directory gets under the common umask of 022, so a
    // replacement that forgot to copy the permissions would be noticed.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    SiteWriter(dir.string(), "1").write(site("second", 2));
    EXPECT_EQ(pagesIn(dir), treeOf(site("second", 2))) << "pages of questions gone since are gone too";
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    expectNothingBeside();
}

TEST_F(SiteWriterTest, ADirectoryThatIsNoSiteOfOursIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a directory of other files",
         [](const fs::path& at) {
             fs::create_directory(at);
             writeFile(at / "index.html", "the sysop's own page");
         },
         "holds no .kwzmaint-site"},
        {"an empty directory", [](const fs::path& at) { fs::create_directory(at); }, "holds no .kwzmaint-site"},
        {"a marker that is a directory", [](const fs::path& at) { fs::create_directories(at / kSiteMarker); },
         "holds no .kwzmaint-site"},
        {"a file", [](const fs::path& at) { writeFile(at, "a file"); }, "is no directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(dir);
        const Tree before = contentsAt(dir);
        SiteWriter writer(dir.string(), "1");
        const auto refusal = writer.refusal();
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->find(c.reason), std::string::npos) << *refusal;
        // write must refuse by itself and not rely on the caller having asked refusal() first.
        EXPECT_THROW(writer.write(site("new", 1)), RunError);
        EXPECT_EQ(contentsAt(dir), before);
        expectNothingBeside();
        fs::remove_all(dir);
    }
    // A missing site directory is fine, but its parent must exist: here root/missing does not.
    const auto noParent = SiteWriter((root / "missing" / "polls").string(), "1").refusal();
    ASSERT_TRUE(noParent);
    EXPECT_NE(noParent->find("is no directory"), std::string::npos) << *noParent;
}

TEST_F(SiteWriterTest, AStopAtAnyStepLeavesTheOldSiteOrTheNewOneWholeAndTheNextWriteClearsUp) {
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows cannot swap two directories' names in one step: between its two renames the site is missing";
#endif
    const auto oldSite = site("old", 4);
    const auto newSite = site("new", 3);
    // Each round lets one more step through, and the loop ends with the first round in which the
    // write completes. With stopAt 3, steps 1 and 2 run and the third callback throws.
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE("stopped before step " + std::to_string(stopAt));
        fs::remove_all(dir);
        for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
        SiteWriter(dir.string(), "1").write(oldSite);
        int steps = 0;
        std::string stoppedAt;
        SiteWriter stopping(dir.string(), "2", [&](std::string_view what) {
            if (++steps == stopAt) {
                stoppedAt = what;
                throw Stopped{};
            }
        });
        bool completed = true;
        try {
            stopping.write(newSite);
        } catch (const Stopped&) {
            completed = false;
        }
        const Tree now = pagesIn(dir);
        // Either site is acceptable, since the stop may fall before or after the swap, but a
        // mixture is not.
        EXPECT_TRUE(now == treeOf(oldSite) || now == treeOf(newSite)) << "stopped at " << stoppedAt;
        // This writer is built with "1" and the stopped one with "2", so clearing up must also
        // find what a differently labelled writer left.
        SiteWriter(dir.string(), "1").write(site("after", 2));
        EXPECT_EQ(pagesIn(dir), treeOf(site("after", 2)));
        expectNothingBeside();
        if (completed) {
            // Completing in round N means N - 1 callbacks were made, so this asks for at least
            // six. A writer that never called back would finish in round 1 and prove nothing.
            EXPECT_GT(stopAt, 6) << "the marker, four pages, the sync, the swap ... were all steps";
            break;
        }
    }
}

TEST_F(SiteWriterTest, AFailureWhileWritingLeavesTheOldSiteAndNothingElse) {
    SiteWriter(dir.string(), "1").write(site("old", 2));
    auto broken = site("new", 2);
    // It comes last, so the failure strikes after the good pages have been handed over and there
    // is something to clean up.
    broken.push_back({"no-such-dir/page.html", "x"});  // the host refuses this one
    try {
        SiteWriter(dir.string(), "1").write(broken);
        FAIL() << "no error";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code(), 76);
        EXPECT_NE(error.hostPath().find("no-such-dir"), std::string::npos) << error.detail();
    }
    EXPECT_EQ(pagesIn(dir), treeOf(site("old", 2)));
    expectNothingBeside();
}

TEST_F(SiteWriterTest, ALinkToTheSiteIsKeptAndTheSiteGoesWhereItPoints) {
#ifdef _WIN32
    GTEST_SKIP() << "a symbolic link needs a privilege on Windows (and wine makes none)";
#endif
    // The target lies in root beside the link, so expectNothingBeside cannot be used in this test.
    const fs::path target = root / "real-polls";
    SiteWriter(target.string(), "1").write(site("old", 1));
    fs::create_directory_symlink(target, dir);
    SiteWriter(dir.string(), "1").write(site("new", 2));
    EXPECT_TRUE(fs::is_symlink(dir));
    // Read through the target and not the link: had the link been replaced by a directory, the old
    // pages would still be here.
    EXPECT_EQ(pagesIn(target), treeOf(site("new", 2)));
}

}  // namespace
}  // namespace kwz
