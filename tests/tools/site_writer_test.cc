/*
 * Runs SiteWriter against real directories under a scratch root and compares what it leaves on
 * disk, as maps from file name to bytes, with the pages it was given. A typical test writes one
 * generation of pages, writes another over it, and checks the result through pagesIn and
 * expectNothingBeside. The writer reports each step by name to a callback just before taking it,
 * so a test can throw there to stop a write midway or disturb the disk so that the step fails.
 * SiteHostSteps replaces single host operations to reach the paths taken without a name swap or
 * without a writable parent. The stop loops raise the step number until a write runs through.
 */
#include "tools/site_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "format/run_error.h"
#include "support/child_process.h"
#include "support/file_system_abilities.h"
#include "tools/site_file_steps.h"

namespace kwz {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;

// Looks one level deep: a subdirectory shows up as "<dir>" whatever it holds, so a test that cares
// about its files must call treeOf on it separately.
Tree treeOf(const fs::path& directory) {
    Tree tree;
    for (const auto& entry : fs::directory_iterator(directory)) {
        // Binary mode keeps Windows from translating line ends, so the comparison is of exact
        // bytes.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        tree[entry.path().filename().string()] = entry.is_directory() ? "<dir>" : bytes.str();
    }
    return tree;
}

// The generation goes into every page's bytes, so pages of the same name from two sites differ.
// site("old", 2) gives index.html, question-1.html holding "<p>old 1" and question-2.html holding
// "<p>old 2"; zero questions gives the index alone.
std::vector<SitePage> site(const std::string& generation, std::size_t questions) {
    std::vector<SitePage> pages = {{"index.html", "<p>index " + generation + "</p>"}};
    for (std::size_t n = 1; n <= questions; ++n) {
        pages.push_back({"question-" + std::to_string(n) + ".html", "<p>" + generation + " " + std::to_string(n)});
    }
    return pages;
}

// The expected side of the comparisons: it has no marker entry, which is why pagesIn takes the
// marker out of what it reads.
Tree treeOf(const std::vector<SitePage>& pages) {
    Tree tree;
    for (const auto& page : pages) tree[page.name] = page.html;
    return tree;
}

// What a site directory holds apart from its marker.
Tree pagesIn(const fs::path& directory) {
    Tree tree = treeOf(directory);
    // erase returns how many entries it removed, so this both checks that the marker is there and
    // drops it from the result. A missing marker fails the test but still returns the tree, so the
    // caller's own comparison is reported too.
    EXPECT_EQ(tree.erase(std::string(kSiteMarker)), 1u) << directory << " lacks the marker";
    return tree;
}

// The temporary stream is closed at the end of the statement, so the bytes can be read back as
// soon as this returns. An existing file is overwritten; the parent directory must already exist.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What stands at a path: a directory's files, or a file's bytes.
Tree contentsAt(const fs::path& path) {
    // A directory and a plain file both come back as a Tree, so the refusal test can take one
    // snapshot before and one after without knowing which of them stands there.
    if (fs::is_directory(path)) return treeOf(path);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return {{"<file>", bytes.str()}};
}

// Thrown from a step callback to break off a write. Being a type of its own, it is caught apart
// from RunError, so a real failure of the writer is not mistaken for the intended stop.
struct Stopped {};

// Each test gets a fresh root. The site directory is named but not made, so a test starts with no
// site and makes the old one itself.
class SiteWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = kwz::test::makeScratchDirectory(fs::temp_directory_path());
        dir = root / "polls";
    }
    void TearDown() override { fs::remove_all(root); }

    // Only the site itself beside it: nothing half made is left.
    void expectNothingBeside() {
        // Looks at the root alone. Something left inside the site shows up instead as an extra
        // entry in pagesIn.
        for (const auto& entry : fs::directory_iterator(root)) EXPECT_EQ(entry.path(), dir) << "left beside the site";
    }

    fs::path root;
    // A direct child of root, so a staging folder made beside the site lies in root, where
    // expectNothingBeside sees it.
    fs::path dir;
};

TEST_F(SiteWriterTest, ANewOrEmptyDirectoryGetsTheWholeSiteAndAMarkerListingItsPages) {
    for (const bool madeEmptyBySysop : {false, true}) {
        SCOPED_TRACE(madeEmptyBySysop ? "an empty directory" : "no directory");
        // The second pass must not find the site written by the first.
        fs::remove_all(dir);
        if (madeEmptyBySysop) fs::create_directory(dir);
        SiteWriter writer(dir.string(), "1");
        EXPECT_EQ(writer.refusal(), std::nullopt);
        writer.write(site("first", 3));
        EXPECT_EQ(pagesIn(dir), treeOf(site("first", 3)));
        // filesOfSite reads the list back from the marker; the marker does not list itself.
        EXPECT_EQ(filesOfSite(dir),
                  (std::set<std::string>{"index.html", "question-1.html", "question-2.html", "question-3.html"}));
        expectNothingBeside();
    }
}

TEST_F(SiteWriterTest, ASiteOfOursIsReplacedWholeAndKeepsItsPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps no POSIX permission bits";
#endif
#ifndef _WIN32
    if (auto lacking = kwz::test::withoutModes(root)) GTEST_SKIP() << *lacking;
#endif
    SiteWriter(dir.string(), "1").write(site("first", 5));
    // Mode 0750 differs from the 0755 a new directory gets under the common umask of 022, so
    // finding it afterwards shows that the mode was carried over to the replaced site.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // Going from five questions to two means question-3.html to question-5.html have to disappear,
    // not just be left unwritten.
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
    // Each make function starts with nothing at the path, since every pass ends by removing it.
    // The reason is a fragment looked for in the refusal text, not the whole message.
    const Case cases[] = {
        {"a directory of other files",
         [](const fs::path& at) {
             fs::create_directory(at);
             writeFile(at / "index.html", "the sysop's own page");
         },
         "holds no .kwzmaint-site"},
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
        // refusal() only returns text; write() has to refuse on its own as well, and before it
        // touches what is there.
        EXPECT_THROW(writer.write(site("new", 1)), RunError);
        EXPECT_EQ(contentsAt(dir), before);
        expectNothingBeside();
        fs::remove_all(dir);
    }
    // The writer does not create missing parents: the directory that would hold the site must
    // exist already.
    const auto noParent = SiteWriter((root / "missing" / "polls").string(), "1").refusal();
    ASSERT_TRUE(noParent);
    EXPECT_NE(noParent->find("is no directory"), std::string::npos) << *noParent;
}

TEST_F(SiteWriterTest, AStopAtAnyStepLeavesTheOldSiteOrTheNewOneWholeAndTheNextWriteClearsUp) {
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows cannot swap two directories' names in one step: between its two renames the site is missing";
#else
    // Without the swap a stop between the two renames leaves no site (the next write mends it, tested below).
    if (auto lacking = kwz::test::withoutDirectoryExchange(root)) GTEST_SKIP() << *lacking;
#endif
    const auto oldSite = site("old", 4);
    const auto newSite = site("new", 3);
    // No upper bound is needed: once stopAt exceeds the number of steps, the callback never
    // throws, the write completes and the loop breaks.
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE("stopped before step " + std::to_string(stopAt));
        fs::remove_all(dir);
        for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
        SiteWriter(dir.string(), "1").write(oldSite);
        int steps = 0;
        std::string stoppedAt;
        // This writer has the id "2" while the ones before and after it have "1", so the next
        // write must recognise leftovers made under another id.
        SiteWriter stopping(dir.string(), "2", [&](std::string_view what) {
            // The count rises before the comparison and the callback runs ahead of the step. With
            // stopAt at 3, steps one and two are carried out and the third is not.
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
        // A mixture equals neither tree, because the old site has a fourth question and every
        // shared page differs in its bytes.
        EXPECT_TRUE(now == treeOf(oldSite) || now == treeOf(newSite)) << "stopped at " << stoppedAt;
        SiteWriter(dir.string(), "1").write(site("after", 2));
        EXPECT_EQ(pagesIn(dir), treeOf(site("after", 2)));
        expectNothingBeside();
        if (completed) {
            // With N steps the first pass to complete is the one where stopAt is N + 1, so a value
            // above 6 means at least six steps were reported. A writer that never called the
            // callback would complete at 1 and fail here.
            EXPECT_GT(stopAt, 6) << "the marker, four pages, the sync, the swap ... were all steps";
            break;
        }
    }
}

TEST_F(SiteWriterTest, AFailureWhileWritingLeavesTheOldSiteAndNothingElse) {
    SiteWriter(dir.string(), "1").write(site("old", 2));
    auto broken = site("new", 2);
    // The page comes last in the list, after three that can be written, and its folder does not
    // exist, so opening the file fails.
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
    if (auto lacking = kwz::test::withoutSymbolicLinks(root)) GTEST_SKIP() << *lacking;
    // Both the link and its target lie in root, so expectNothingBeside cannot be used in this
    // test.
    const fs::path target = root / "real-polls";
    SiteWriter(target.string(), "1").write(site("old", 1));
    fs::create_directory_symlink(target, dir);
    SiteWriter(dir.string(), "1").write(site("new", 2));
    // A writer that renamed the new directory over the link's own name would leave a plain
    // directory here and the target unchanged.
    EXPECT_TRUE(fs::is_symlink(dir));
    EXPECT_EQ(pagesIn(target), treeOf(site("new", 2)));
}

// The host as a share or exFAT mount offers it: no swap of two names.
SiteHostSteps withoutExchange() {
    SiteHostSteps host = SiteHostSteps::ofTheHost();
    // The host steps report failure by returning an errno value. The other steps stay the real
    // ones, so just the exchange is missing.
    host.exchange = [](const std::string&, const std::string&) { return ENOSYS; };
    return host;
}

// A parent the run's user may not write (a site under /var/www whose user
// owns only the site's folder): no folder can be made beside the site.
SiteHostSteps withAParentThatMayNotBeWritten(const fs::path& parent) {
    SiteHostSteps host = SiteHostSteps::ofTheHost();
    // The real function is copied into the lambda before the member is overwritten; calling
    // host.makeDirectory from inside would not reach it.
    host.makeDirectory = [parent, make = host.makeDirectory](const std::string& path) {
        // Refuses direct children of the parent and nothing deeper: root/.polls.kwzmaint-1 gets
        // EACCES, while the same name inside root/polls is made as usual.
        return fs::path(path).parent_path() == parent ? EACCES : make(path);
    };
    return host;
}

// The sysop's own files in the site's directory.
const Tree kSysopsFiles = {{"logo.png", "\x89PNG logo"}, {"images", "<dir>"}};

// The file in the subdirectory is invisible to treeOf on the site, so tests compare the images
// folder on its own to show that its contents survived.
void addSysopsFiles(const fs::path& site) {
    writeFile(site / "logo.png", "\x89PNG logo");
    fs::create_directory(site / "images");
    writeFile(site / "images" / "banner.png", "banner");
}

Tree withSysopsFiles(Tree pages) {
    pages.insert(kSysopsFiles.begin(), kSysopsFiles.end());
    return pages;
}

TEST_F(SiteWriterTest, TheSysopsOwnFilesInTheSiteStayAndOnlyThePagesWeMadeAreReplacedOrRemoved) {
    struct Case {
        const char* what;
        std::function<void()> makeOldSite;
        const char* pageOfOurs;  // one of the old site's pages, gone from the new one
    };
    // In the second case the marker names no pages, so the writer has to tell index.html and
    // question-12.html from the sysop's files without a list. The makers leave the sysop's files
    // out; the loop adds them afterwards.
    const Case cases[] = {
        {"a site of this version", [&] { SiteWriter(dir.string(), "1").write(site("old", 5)); }, "question-5.html"},
        {"a site of an earlier version, whose marker lists nothing",
         [&] {
             fs::create_directory(dir);
             writeFile(dir / kSiteMarker,
                       "This directory is a results site written by kwzmaint --html.\n"
                       "kwzmaint replaces it whole every time; do not keep other files in it.\n");
             writeFile(dir / "index.html", "old index");
             writeFile(dir / "question-12.html", "old 12");
         },
         "question-12.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        c.makeOldSite();
        addSysopsFiles(dir);
        SiteWriter(dir.string(), "1").write(site("new", 2));
        EXPECT_EQ(pagesIn(dir), withSysopsFiles(treeOf(site("new", 2))));
        EXPECT_FALSE(fs::exists(dir / c.pageOfOurs));
        EXPECT_EQ(treeOf(dir / "images"), (Tree{{"banner.png", "banner"}}));
        // A sysop's file that got into this list would count as one of our pages and could be
        // removed by the following write.
        EXPECT_EQ(filesOfSite(dir), namesOfPages(site("new", 2))) << "the marker lists our pages, not the sysop's";
        // This write starts from the marker the previous one produced, so it also shows that an
        // old site without a list has become one that can be replaced by its list.
        SiteWriter(dir.string(), "1").write(site("again", 1));
        EXPECT_EQ(pagesIn(dir), withSysopsFiles(treeOf(site("again", 1))));
        expectNothingBeside();
    }
}

TEST_F(SiteWriterTest, AFileOfTheSysopsUnderANewPagesNameStopsTheWriteBeforeAnythingChanges) {
    SiteWriter(dir.string(), "1").write(site("old", 1));
    addSysopsFiles(dir);
    // The old site has one question, so its marker does not list question-2.html, and the new site
    // needs exactly that name.
    writeFile(dir / "question-2.html", "the sysop's own page");
    // treeOf rather than pagesIn, so that the marker's bytes must be unchanged too.
    const Tree before = treeOf(dir);
    try {
        SiteWriter(dir.string(), "1").write(site("new", 2));
        ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
        EXPECT_NE(error.hostPath().find("question-2.html"), std::string::npos) << error.detail();
    }
    EXPECT_EQ(treeOf(dir), before);
    expectNothingBeside();
}

TEST_F(SiteWriterTest, WhereTheParentMayNotBeWrittenThePagesAreReplacedInsideTheSite) {
    SiteWriter(dir.string(), "1").write(site("old", 4));
    SiteWriter writer(dir.string(), "1", {}, withAParentThatMayNotBeWritten(root));
    // A parent that cannot be written is no ground for refusal, because the pages can still be
    // staged and replaced inside the site.
    EXPECT_EQ(writer.refusal(), std::nullopt);
    writer.write(site("new", 2));
    EXPECT_EQ(pagesIn(dir), treeOf(site("new", 2)));
    expectNothingBeside();
    // An empty directory the sysop made for the site, there.
    fs::remove_all(dir);
    fs::create_directory(dir);
    // The same writer object serves a second time, now for a directory without a marker that it
    // accepts because it is empty.
    writer.write(site("first", 1));
    EXPECT_EQ(pagesIn(dir), treeOf(site("first", 1)));
}

#ifndef _WIN32
TEST_F(SiteWriterTest, ASiteWhoseParentTheUserMayNotWriteIsReplacedInsideIt) {
    // The superuser bypasses permission bits, so the chmod below would not hold it back.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any directory";
    SiteWriter(dir.string(), "1").write(site("old", 3));
    // Without the write bit, entries of root can still be listed and opened, but none can be
    // created, renamed or removed.
    fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
    try {
        SiteWriter(dir.string(), "1").write(site("new", 1));
    } catch (const RunError& error) {
        ADD_FAILURE() << error.detail();
    }
    // This has to run even after a failed write, or TearDown could not empty root. That is why the
    // RunError is caught above and reported with ADD_FAILURE, which does not leave the test.
    fs::permissions(root, fs::perms::owner_all);
    EXPECT_EQ(pagesIn(dir), treeOf(site("new", 1)));
    expectNothingBeside();
}
#endif

// Each page in the directory is a whole page of the one site or the other.
void expectEveryPageWhole(const fs::path& dir, const std::vector<SitePage>& oldSite,
                          const std::vector<SitePage>& newSite) {
    // Unlike the swap tests, this accepts old and new pages side by side, since pages replaced one
    // at a time pass through such mixtures. What it rejects is a page whose bytes match neither
    // version of its name.
    const Tree older = treeOf(oldSite), newer = treeOf(newSite);
    for (const auto& [name, bytes] : treeOf(dir)) {
        if (!name.ends_with(".html")) continue;  // the marker, the sysop's files, what the next write clears
        const bool whole =
            (older.count(name) > 0 && older.at(name) == bytes) || (newer.count(name) > 0 && newer.at(name) == bytes);
        EXPECT_TRUE(whole) << name << " is no page of either site";
    }
    // The loop sees just the pages that are present, so a missing index needs a check of its own.
    EXPECT_TRUE(fs::exists(dir / "index.html"));
}

TEST_F(SiteWriterTest, InsideTheSiteAStopAtAnyStepLeavesEveryPageWholeAndTheSysopsFilesAndTheNextWriteClearsUp) {
    const auto oldSite = site("old", 4);
    const auto newSite = site("new", 2);
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE("stopped before step " + std::to_string(stopAt));
        for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
        SiteWriter(dir.string(), "1").write(oldSite);
        // With foreign files in the directory the writer works inside the site, page by page,
        // instead of replacing the directory as a whole. Without this line the loop would test the
        // swap again.
        addSysopsFiles(dir);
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
        SCOPED_TRACE("at " + stoppedAt);
        expectEveryPageWhole(dir, oldSite, newSite);
        EXPECT_EQ(treeOf(dir / "images"), (Tree{{"banner.png", "banner"}}));
        SiteWriter(dir.string(), "1").write(site("after", 1));
        EXPECT_EQ(pagesIn(dir), withSysopsFiles(treeOf(site("after", 1))));
        expectNothingBeside();
        if (completed) {
            // As in the swap test, the completing pass is one past the last step, so this asks for
            // at least eight reported steps.
            EXPECT_GT(stopAt, 8) << "the marker, three pages, the sync, two renames ... were all steps";
            break;
        }
    }
}

TEST_F(SiteWriterTest, WithoutAnExchangeAStopBetweenTheRenamesIsMendedByTheNextWriteBeforeAnythingElse) {
    const auto oldSite = site("old", 4);
    const auto newSite = site("new", 3);
    // Becomes true once a stop leaves nothing under the site's name. Without it the test could
    // pass without ever having met the state it is about.
    bool metTheGap = false;
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE("stopped before step " + std::to_string(stopAt));
        for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
        SiteWriter(dir.string(), "1").write(oldSite);
        int steps = 0;
        std::string stoppedAt;
        SiteWriter stopping(
            dir.string(), "2",
            [&](std::string_view what) {
                if (++steps == stopAt) {
                    stoppedAt = what;
                    throw Stopped{};
                }
            },
            withoutExchange());
        bool completed = true;
        try {
            stopping.write(newSite);
        } catch (const Stopped&) {
            completed = false;
        }
        SCOPED_TRACE("at " + stoppedAt);
        metTheGap = metTheGap || !fs::exists(dir);
        // The next write, stopped at its first step past the mending, finds
        // the old site or the new one whole under the name.
        std::vector<std::string> mending;
        SiteWriter next(
            dir.string(), "3",
            [&](std::string_view what) {
                // Steps that repair or clear up are let through, and the first step of any other
                // kind ends the write. The disk then shows the result of the mending alone, before
                // the new pages have a part in it.
                if (!what.starts_with("put back") && !what.starts_with("remove leftover")) throw Stopped{};
                mending.emplace_back(what);
            },
            withoutExchange());
        EXPECT_THROW(next.write(site("after", 2)), Stopped);
        // ASSERT, because pagesIn would throw on a directory that does not exist.
        ASSERT_TRUE(fs::is_directory(dir)) << "no site under the name";
        const Tree now = pagesIn(dir);
        EXPECT_TRUE(now == treeOf(oldSite) || now == treeOf(newSite));
        SiteWriter(dir.string(), "1", {}, withoutExchange()).write(site("after", 2));
        EXPECT_EQ(pagesIn(dir), treeOf(site("after", 2)));
        expectNothingBeside();
        if (completed) break;
    }
    EXPECT_TRUE(metTheGap) << "no stop fell between the two renames";
}

TEST_F(SiteWriterTest, WithoutAnExchangeTheOldSiteIsPutBackWhenTheNewOneCannotTakeItsName) {
    SiteWriter(dir.string(), "1").write(site("old", 3));
    // The new site vanishes just before it would take the name, so that rename fails.
    const fs::path staging = root / ".polls.kwzmaint-2";
    SiteWriter failing(
        dir.string(), "2",
        [&](std::string_view what) {
            // The callback runs before the step it names, so the folder is gone by the time the
            // rename is tried. The callback itself does not throw: the writer has to meet the
            // failure, restore the old site and raise RunError.
            if (what == "rename") fs::remove_all(staging);
        },
        withoutExchange());
    EXPECT_THROW(failing.write(site("new", 2)), RunError);
    EXPECT_EQ(pagesIn(dir), treeOf(site("old", 3)));
    expectNothingBeside();
}

TEST_F(SiteWriterTest, InsideTheSiteAFailureSaysWhetherSomePagesAreAlreadyNew) {
    // If the first rename fails, no page has changed yet and leftPartlyReplaced must be false. If
    // the second fails, one new page is already in place and it must be true.
    for (const int failingRename : {1, 2}) {
        SCOPED_TRACE("rename " + std::to_string(failingRename) + " fails");
        for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
        SiteWriter(dir.string(), "1").write(site("old", 2));
        addSysopsFiles(dir);
        int renames = 0;
        // Inside the site, not beside it, because the sysop's files are there.
        const fs::path staging = dir / ".polls.kwzmaint-2";
        SiteWriter failing(dir.string(), "2", [&](std::string_view what) {
            // "put NAME in place": the page vanishes from the staging folder, so its rename fails.
            constexpr std::string_view put = "put ", inPlace = " in place";
            // The counter moves on "put" steps alone, as the first test short-circuits the second
            // for other steps.
            if (!what.starts_with(put) || ++renames != failingRename) return;
            // Cuts the page name out of the step's text. "put index.html in place" has 23
            // characters; taking off 4 in front and 9 behind leaves the 10 of "index.html".
            fs::remove(staging / what.substr(put.size(), what.size() - put.size() - inPlace.size()));
        });
        EXPECT_THROW(failing.write(site("new", 2)), RunError);
        EXPECT_EQ(failing.leftPartlyReplaced(), failingRename > 1);
        expectEveryPageWhole(dir, site("old", 2), site("new", 2));
        // A partly replaced site is no obstacle: repeating the write completes it and clears the
        // staging folder.
        SiteWriter(dir.string(), "1").write(site("new", 2));
        EXPECT_EQ(pagesIn(dir), withSysopsFiles(treeOf(site("new", 2))));
    }
}

TEST_F(SiteWriterTest, AFolderNamedLikeOurLeftoversThatHoldsFilesAndNoMarkerIsKept) {
    SiteWriter(dir.string(), "1").write(site("old", 1));
    // The name fits the writer's own pattern, but the folder holds a file and no marker, so the
    // name alone must not be enough to have it deleted, either beside the site or inside it.
    const fs::path beside = root / ".polls.kwzmaint-77";
    const fs::path inside = dir / ".polls.kwzmaint-78";
    for (const auto& folder : {beside, inside}) {
        fs::create_directory(folder);
        writeFile(folder / "notes.txt", "the sysop's notes");
    }
    // Same name pattern but nothing in it, so removing it loses no one's data.
    const fs::path emptyLeftover = root / ".polls.kwzmaint-79";
    fs::create_directory(emptyLeftover);
    SiteWriter(dir.string(), "1").write(site("new", 1));
    for (const auto& folder : {beside, inside}) {
        EXPECT_EQ(treeOf(folder), (Tree{{"notes.txt", "the sysop's notes"}})) << folder;
    }
    EXPECT_FALSE(fs::exists(emptyLeftover)) << "an empty one is a write stopped before its marker";
}

}  // namespace
}  // namespace kwz
