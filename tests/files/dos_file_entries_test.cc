/*
 * Drives the DosFiles calls that delete, rename, replace, link and search for directory entries
 * over an in-memory host, and checks both the DOS error code and the files left on the host. What
 * a test does directly on the host object bypasses DosFiles, so it sets the scene or stands for
 * another process. An injected fault makes a chosen host call fail with a given errno; it must be
 * armed before the call under test, and a count of -1 lasts until cleared. The later tests count
 * listings, or make them fail, to show when the directory index is reused and when it is taken
 * anew.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "testing/listing_counter.h"

namespace kwz::test {
namespace {

using DeleteTest = DosFilesTest;

// The name asked for is upper case and the host file lower case, so the removal has to use the
// spelling found in the directory, not the one given.
TEST_F(DeleteTest, DeletesOneFileByItsNameInAnyCase) {
    fs.writeFile("/board/DATA/kwzvansr.3", "v");
    files.deleteFile("DATA\\KWZVANSR.3");
    EXPECT_FALSE(fs.exists("/board/DATA/kwzvansr.3"));
}

TEST_F(DeleteTest, NothingToDeleteIsNotFound) {
    fs.makeDirectory("/board/DATA/SUB.DIR");
    // Five ways to have nothing to delete: no such file, no such directory, an entry that is a
    // directory, a pattern without a match, and a drive letter not mapped here. A missing
    // directory gives 53 like the rest, whereas a rename answers 76 for it.
    for (const char* name : {"DATA\\KWZVANSR.3", "NOPE\\KWZVANSR.3", "DATA\\SUB.DIR", "DATA\\KWZR*.RND", "Q:\\X"}) {
        EXPECT_EQ(failureCode([&] { files.deleteFile(name); }), 53) << name;
    }
    EXPECT_TRUE(fs.exists("/board/DATA/SUB.DIR"));
}

TEST_F(DeleteTest, WildcardsMatchOrdinaryEightDotThreeFilesOnly) {
    // Three of these go: KWZR1.RND, kwzr22.rnd, and KWZR.RND, since the star also matches nothing
    // at all. KWZR12345 has nine characters before the dot and RNDX four after it, so neither is
    // an 8.3 name; .kwzr.rnd begins with its dot; the other two differ in extension or stem.
    for (const char* name : {"KWZR1.RND", "kwzr22.rnd", "KWZR.RND", "KWZR3.MNU", "KWZV1.RND", "KWZR12345.RND",
                             ".kwzr.rnd", "KWZR4.RNDX"}) {
        fs.writeFile(std::string("/board/DATA/") + name, "x");
    }
    // A directory whose name fits the pattern. The map of files compared below does not show it,
    // so its survival is checked on its own.
    fs.makeDirectory("/board/DATA/KWZR9.RND");
    files.deleteFile("DATA\\KWZR*.RND");
    EXPECT_EQ(fs.files(), (std::map<std::string, std::string>{
                              {"/board/DATA/.kwzr.rnd", "x"},
                              {"/board/DATA/KWZR12345.RND", "x"},
                              {"/board/DATA/KWZR3.MNU", "x"},
                              {"/board/DATA/KWZR4.RNDX", "x"},
                              {"/board/DATA/KWZV1.RND", "x"},
                          }));
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR9.RND"));
}

// A file server may still hold a file closed a moment ago (EBUSY): there
// the removal is made again for a bounded while, told in a warning; a busy
// file on this machine's own disk is the failure it always was.
TEST_F(DeleteTest, ABusyFileIsWaitedForBrieflyOnAShareOnly) {
    // One row: how often the host refuses the removal, whether the file is gone in the end, and
    // the exact warnings told on the way.
    struct Case {
        const char* what;
        bool localDisk;
        int busyTimes;  // -1: busy for good
        bool removed;
        std::vector<std::string> warnings;
    };
    // Two refusals on the share cost 200 ms, so each wait is 100 ms, and the attempts end at 2000
    // ms. On the local disk a single refusal already ends the delete, without a warning.
    const std::vector<Case> cases = {
        {"busy on this machine's disk", true, 1, false, {}},
        {"busy a moment on a share",
         false,
         2,
         true,
         {"/board/DATA/KWZVOTE.JNL was busy on the file server; removed after 200 ms"}},
        {"busy for good on a share",
         false,
         -1,
         false,
         {"/board/DATA/KWZVOTE.JNL was busy on the file server for 2000 ms: not removed"}},
    };
    for (const auto& c : cases) {
        // Every row starts alike: no fault still armed, and the file back in place after a row
        // that removed it.
        fs.clearFaults();
        fs.writeFile("/board/DATA/KWZVOTE.JNL", "j");
        fs.setLocalDisk(c.localDisk);
        std::vector<std::string> warnings;
        // The sink refers to this pass's own vector, so it is set anew before the files object is
        // used again. The text arrives as a view and is copied into a string to outlive the call.
        files.setWarningSink([&](std::string_view /*code*/, std::string_view text) { warnings.emplace_back(text); });
        fs.injectFault({FsOp::Remove, "KWZVOTE.JNL", EBUSY, 0, c.busyTimes});
        const int code = failureCode([&] { files.deleteFile("DATA\\KWZVOTE.JNL"); });
        // failureCode gives 0 when nothing was raised. A share that stays busy ends in the same 70
        // as a busy local file; only the warning tells them apart.
        EXPECT_EQ(code, c.removed ? 0 : 70) << c.what;
        EXPECT_EQ(fs.exists("/board/DATA/KWZVOTE.JNL"), !c.removed) << c.what;
        EXPECT_EQ(warnings, c.warnings) << c.what;
    }
}

// Reduces resolved names to their host paths in the order given, so a comparison also checks the
// order of the answer.
std::vector<std::string> hostPathsOf(const std::vector<ResolvedName>& names) {
    std::vector<std::string> paths;
    for (const auto& name : names) paths.push_back(name.hostPath);
    return paths;
}

// The same for the renames a compaction makes and the replacements that put
// a new file in place: on a share only, briefly, told.
TEST_F(DeleteTest, ABusyRenameOrReplaceIsWaitedForBrieflyOnAShareOnly) {
    struct Case {
        const char* what;
        FsOp op;
        bool localDisk;
        // The change under test, handed the fixture's DosFiles so that rename and replace rows can
        // share one loop.
        std::function<void(DosFiles&)> change;
        std::vector<std::string> warnings;
    };
    // One refusal each, hence 100 ms on the share. The warning names the file being moved, not its
    // new name, and its wording tells a rename from a replacement.
    const std::vector<Case> cases = {
        {"rename on a share",
         FsOp::Rename,
         false,
         [](DosFiles& f) { f.renameFile("DATA\\KWZ00002.STG", "DATA\\KWZVANSR.2"); },
         {"/board/DATA/KWZ00002.STG was busy on the file server; renamed after 100 ms"}},
        {"replace on a share",
         FsOp::Replace,
         false,
         [](DosFiles& f) { f.replaceFile("DATA\\KWZ00002.STG", "DATA\\KWZVANSR.2"); },
         {"/board/DATA/KWZ00002.STG was busy on the file server; put in place after 100 ms"}},
        {"rename on this machine's disk",
         FsOp::Rename,
         true,
         [](DosFiles& f) { f.renameFile("DATA\\KWZ00002.STG", "DATA\\KWZVANSR.2"); },
         {}},
    };
    for (const auto& c : cases) {
        // A row that succeeded has left the target behind, and a rename onto an existing name is
        // refused with 58, so the target is cleared first. On the first pass there is nothing to
        // remove, which is why the result is ignored.
        fs.clearFaults();
        (void)fs.remove("/board/DATA/KWZVANSR.2");
        fs.writeFile("/board/DATA/KWZ00002.STG", "votes");
        // Only the replacement gets an old file to overwrite; for a rename it would be a refusal
        // of another kind than the busy one meant here.
        if (c.op == FsOp::Replace) fs.writeFile("/board/DATA/KWZVANSR.2", "old");
        fs.setLocalDisk(c.localDisk);
        std::vector<std::string> warnings;
        files.setWarningSink([&](std::string_view, std::string_view text) { warnings.emplace_back(text); });
        fs.injectFault({c.op, "KWZ00002.STG", EBUSY, 0, 1});
        const int code = failureCode([&] { c.change(files); });
        EXPECT_EQ(code == 0, !c.localDisk) << c.what;
        // A target that does not exist reads as blank through value_or, so the local row also
        // shows that the failed rename created nothing.
        EXPECT_EQ(fs.readFile("/board/DATA/KWZVANSR.2").value_or(""), c.localDisk ? "" : "votes") << c.what;
        EXPECT_EQ(warnings, c.warnings) << c.what;
    }
}

// Names in several letter cases: found with one listing, and all but the
// spelling a lookup picks (the full form, else the smallest) kept aside
// under names the run never reads, nothing replaced.
TEST_F(DeleteTest, OtherSpellingsOfANameAreFoundAndKeptAside) {
    // Three spellings of one DOS name, two of another and a single one. Each file holds its own
    // host name as contents, so the map at the end shows which file went where.
    for (const char* name : {"KWZVANSR.3", "Kwzvansr.3", "kwzvansr.3", "kwzv4.mnu", "KWZv4.MNU", "KWZR5.MNU"}) {
        fs.writeFile(std::string("/board/DATA/") + name, name);
    }
    // Takes the first aside name that kwzvansr.3 would get, which forces the step to OLD2 further
    // down.
    fs.writeFile("/board/DATA/kwzvansr.3.OLD", "kept aside on an earlier night");
    // Each DOS name held more than once comes back once, in upper case and in order. KWZR5.MNU has
    // one spelling and is left out; a directory that does not exist gives an empty answer, not an
    // error.
    EXPECT_EQ(files.caseDuplicates("DATA\\"), (std::vector<std::string>{"KWZV4.MNU", "KWZVANSR.3"}));
    EXPECT_TRUE(files.caseDuplicates("NOPE\\").empty());

    // KWZVANSR.3 is the full form and the one a lookup picks, so it is not among the answers.
    // Upper-case letters sort before lower-case ones, which puts Kwzvansr.3 ahead of kwzvansr.3.
    const auto answers = files.otherSpellings("DATA\\KWZVANSR.3");
    EXPECT_EQ(hostPathsOf(answers), (std::vector<std::string>{"/board/DATA/Kwzvansr.3", "/board/DATA/kwzvansr.3"}));
    // The spellings share one DOS name and differ only in host path, so code that acts on one of
    // them must go by the host path.
    for (const auto& spelling : answers) EXPECT_EQ(spelling.fullForm, "C:\\BOARD\\DATA\\KWZVANSR.3");
    EXPECT_EQ(files.keepSpellingAside(answers[0]), "/board/DATA/Kwzvansr.3.OLD");
    EXPECT_EQ(files.keepSpellingAside(answers[1]), "/board/DATA/kwzvansr.3.OLD2");
    // The same answer used a second time: its file has already moved, and that is reported through
    // the result without raising an error.
    EXPECT_EQ(files.keepSpellingAside(answers[1]), "") << "gone meanwhile";
    // Here no file has the full form KWZV4.MNU, so the smallest spelling stays. KWZv4.MNU sorts
    // before kwzv4.mnu, and the latter is the one to move.
    const auto menus = files.otherSpellings("DATA\\KWZV4.MNU");
    EXPECT_EQ(hostPathsOf(menus), (std::vector<std::string>{"/board/DATA/kwzv4.mnu"}));
    EXPECT_EQ(files.keepSpellingAside(menus[0]), "/board/DATA/kwzv4.mnu.OLD");
    // A name with a single spelling and a name not held at all both give an empty answer.
    EXPECT_TRUE(files.otherSpellings("DATA\\KWZR5.MNU").empty());
    EXPECT_TRUE(files.otherSpellings("DATA\\KWZR6.MNU").empty());

    EXPECT_EQ(fs.files(),
              (std::map<std::string, std::string>{{"/board/DATA/KWZR5.MNU", "KWZR5.MNU"},
                                                  {"/board/DATA/KWZVANSR.3", "KWZVANSR.3"},
                                                  {"/board/DATA/KWZv4.MNU", "KWZv4.MNU"},
                                                  {"/board/DATA/Kwzvansr.3.OLD", "Kwzvansr.3"},
                                                  {"/board/DATA/kwzv4.mnu.OLD", "kwzv4.mnu"},
                                                  {"/board/DATA/kwzvansr.3.OLD", "kept aside on an earlier night"},
                                                  {"/board/DATA/kwzvansr.3.OLD2", "kwzvansr.3"}}));
    // With its second dot, a name such as Kwzvansr.3.OLD cannot be reached as a DOS name, so
    // repeating the search finds nothing more to do.
    EXPECT_TRUE(files.caseDuplicates("DATA\\").empty()) << "an aside name is no 8.3 name";
}

// A spelling the listing shows beside the one the lookup found is no second
// file where the directory folds case (the lookup reached it under the full
// form) or where it is a second name of the same file: it stays.
TEST(OtherSpellings, NeverTheFileTheLookupKeeps) {
    {
        SCOPED_TRACE("a directory that folds case");
        MemoryFileSystem fs(NameCase::Folding);
        fs.numberInodesByName(true);
        // Both files are listed in a spelling other than their full form, one in lower case and
        // one mixed. Comparing spellings alone would report each as a second file, and keeping it
        // aside would take away the only copy.
        fs.writeFile("/board/data/kwzvote.qtn", "questions");
        fs.writeFile("/board/data/Kwzvansr.3", "votes");
        DriveMap drives{fs, "/board"};
        ErrorTrap trap;
        DosFiles files{fs, drives, trap};
        EXPECT_TRUE(files.caseDuplicates("DATA\\").empty());
        EXPECT_TRUE(files.otherSpellings("DATA\\KWZVOTE.QTN").empty());
        EXPECT_TRUE(files.otherSpellings("DATA\\KWZVANSR.3").empty());
    }
    {
        SCOPED_TRACE("a second hard link");
        MemoryFileSystem fs;
        fs.writeFile("/board/DATA/KWZVANSR.3", "votes");
        ASSERT_EQ(fs.link("/board/DATA/KWZVANSR.3", "/board/DATA/kwzvansr.3"), 0);
        // Three names but two files: KWZVANSR.3 and kwzvansr.3 are links to the same votes, and
        // only Kwzvansr.3 holds something else, so it alone is answered.
        fs.writeFile("/board/DATA/Kwzvansr.3", "other votes");
        DriveMap drives{fs, "/board"};
        ErrorTrap trap;
        DosFiles files{fs, drives, trap};
        EXPECT_EQ(hostPathsOf(files.otherSpellings("DATA\\KWZVANSR.3")),
                  (std::vector<std::string>{"/board/DATA/Kwzvansr.3"}));
    }
}

// A wildcard delete is refused as a whole when one match is open. Were the open file noticed only
// when its turn came, KWZR1.RND could already be gone.
TEST_F(DeleteTest, AFileOpenOnAChannelIsNotDeletedNorAreItsNeighbours) {
    fs.writeFile("/board/DATA/KWZR1.RND", "1");
    fs.writeFile("/board/DATA/KWZR2.RND", "2");
    files.openRecord("DATA\\KWZR2.RND", 34, 4, Access::Default);
    EXPECT_EQ(failureCode([&] { files.deleteFile("DATA\\KWZR2.RND"); }), 55);
    EXPECT_EQ(failureCode([&] { files.deleteFile("DATA\\KWZR*.RND"); }), 55);
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR1.RND"));
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR2.RND"));
}

TEST_F(DeleteTest, HostRefusalsAreFatalAndAVanishedFileIsNotFound) {
    // The host's errno and the code the run sees. EBUSY gives 70 after one refusal because nothing
    // here is set up as a share, so no retry is made.
    const std::pair<int, int> cases[] = {{EACCES, 75}, {EPERM, 75}, {EBUSY, 70}, {EIO, 75}, {ENOENT, 53}};
    fs.writeFile("/board/DATA/FILELOCK.KWZ", "1");
    // Each fault fires once and is used up by its own delete. The removal never reaches the disk,
    // so one file serves all rows.
    for (const auto& [error, code] : cases) {
        fs.injectFault({FsOp::Remove, "", error, 0, 1});
        EXPECT_EQ(failureCode([&] { files.deleteFile("DATA\\FILELOCK.KWZ"); }), code) << "errno " << error;
    }
    EXPECT_TRUE(fs.exists("/board/DATA/FILELOCK.KWZ"));
    // Two dots make no 8.3 name, so this is a bad name (64) and not a missing file (53).
    EXPECT_EQ(failureCode([&] { files.deleteFile("DATA\\BAD.NAME.X"); }), 64);
}

TEST_F(DeleteTest, AnUnreadableDirectoryIsNotTakenForAnEmptyOne) {
    // Were the failed listing read as no matches, the answer would be 53, and a caller that shrugs
    // off missing files would go on as if the delete had been done.
    fs.injectFault({FsOp::List, "DATA", EACCES, 0, 1});
    EXPECT_EQ(failureCode([&] { files.deleteFile("DATA\\KWZR*.RND"); }), 75);
}

// Whether the file went is the delete's own answer, whatever the run-wide
// flag held before; every failure but a missing file is thrown on.
TEST_F(DeleteTest, DeleteIfPresentSaysWhetherTheFileWasThere) {
    fs.writeFile("/board/DATA/kwzvansr.3", "v");
    // Raises the not-found flag beforehand. An answer derived from the flag would now say that the
    // file was not there, though it is deleted on the next line.
    trap.handle(RunError(53, "open"));  // raised by something earlier
    EXPECT_TRUE(files.deleteFileIfPresent("DATA\\KWZVANSR.3"));
    EXPECT_FALSE(fs.exists("/board/DATA/kwzvansr.3"));

    // Lowered first, so that finding it raised afterwards proves this call raised it.
    trap.lowerNotFoundFlag();
    EXPECT_FALSE(files.deleteFileIfPresent("DATA\\KWZVANSR.3"));
    EXPECT_TRUE(trap.notFoundFlag());

    fs.writeFile("/board/DATA/KWZVANSR.3", "v");
    // The file is still on the host, so the lookup succeeds and only the removal reports ENOENT.
    // The answer is the same false as for a file never found.
    fs.injectFault({FsOp::Remove, "", ENOENT, 0, 1});  // gone between the lookup and the removal
    EXPECT_FALSE(files.deleteFileIfPresent("DATA\\KWZVANSR.3"));
    fs.injectFault({FsOp::Remove, "", EACCES, 0, 1});
    EXPECT_EQ(failureCode([&] { (void)files.deleteFileIfPresent("DATA\\KWZVANSR.3"); }), 75);
    // The flag was raised at the check above; after a failure with 75, which is no missing file,
    // it is down.
    EXPECT_FALSE(trap.notFoundFlag());
    // With both faults used up the delete goes through, which also shows that the two attempts
    // before it had left the file in place.
    EXPECT_TRUE(files.deleteFileIfPresent("DATA\\KWZVANSR.3"));
    EXPECT_FALSE(fs.exists("/board/DATA/KWZVANSR.3"));
}

using RenameTest = DosFilesTest;

TEST_F(RenameTest, GivesTheFileItsNewUpperCaseNameAndKeepsItsContents) {
    fs.makeDirectory("/board/MENUS");
    fs.writeFile("/board/DATA/kwzvansr.7", "votes");
    // Both names are given in lower case. The source is found in its host spelling, while the new
    // entry is made in upper case, here in another directory.
    files.renameFile("data\\kwzvansr.7", "menus\\kwzvansr.3");
    EXPECT_EQ(fs.files(), (std::map<std::string, std::string>{{"/board/MENUS/KWZVANSR.3", "votes"}}));
}

TEST_F(RenameTest, NeverReplacesAndRefusesWhatItCannotDo) {
    fs.writeFile("/board/DATA/KWZV7.MNU", "seven");
    fs.writeFile("/board/DATA/kwzv3.mnu", "three");
    // The target exists only as kwzv3.mnu. A host that tells case apart would allow a new
    // KWZV3.MNU beside it, leaving two files for one DOS name, so the target has to be looked up
    // in any case first.
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV3.MNU"); }), 58);
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV8.MNU", "DATA\\KWZV9.MNU"); }), 53);
    // A missing directory on either side is 76, while a missing file in an existing directory is
    // 53.
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "NOPE\\KWZV9.MNU"); }), 76);
    EXPECT_EQ(failureCode([&] { files.renameFile("NOPE\\KWZV7.MNU", "DATA\\KWZV9.MNU"); }), 76);
    // A new name may hold no wildcard and no more than eight characters before the dot; KWZV12345
    // has nine.
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV*.MNU"); }), 64);
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV12345.MNU"); }), 64);
    // The second drive points at a directory that exists, so the 74 comes from crossing drives and
    // not from a path that cannot be found.
    fs.makeDirectory("/mnt/d");
    drives.mapDrive('D', "/mnt/d");
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "D:\\KWZV9.MNU"); }), 74);
    EXPECT_EQ(hostFile("/board/DATA/KWZV7.MNU"), "seven");
    EXPECT_EQ(hostFile("/board/DATA/kwzv3.mnu"), "three");
}

TEST_F(RenameTest, NeitherNameMayBeOpen) {
    fs.writeFile("/board/DATA/KWZV7.MNU", "seven");
    files.openText("DATA\\KWZV7.MNU", 32, false);
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV3.MNU"); }), 55);
    files.closeChannel(32);
    // Opening for records creates KWZV3.MNU, so the target now both exists and is open. The
    // expected 55 shows that the open channel is reported ahead of the 58 for an existing name.
    files.openRecord("DATA\\KWZV3.MNU", 31, 1, Access::Default);
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV3.MNU"); }), 55);
}

TEST_F(RenameTest, HostAnswersMapToTheirCodes) {
    // The codes differ from those of a delete: EACCES gives 58 here and 75 there, and EIO gives 5
    // instead of 75. The two tables cannot be merged.
    const std::pair<int, int> cases[] = {{EXDEV, 74}, {EACCES, 58}, {EEXIST, 58}, {ENOENT, 53}, {EIO, 5}};
    fs.writeFile("/board/DATA/KWZV7.MNU", "seven");
    for (const auto& [error, code] : cases) {
        fs.injectFault({FsOp::Rename, "", error, 0, 1});
        EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV3.MNU"); }), code)
            << "errno " << error;
    }
    EXPECT_EQ(hostFile("/board/DATA/KWZV7.MNU"), "seven");
}

TEST_F(RenameTest, RenameIfPresentSaysWhetherTheFileMoved) {
    fs.writeFile("/board/DATA/KWZ00001.STG", "votes");
    // As with the delete, a flag left raised by something earlier must not turn a successful move
    // into a false answer.
    trap.handle(RunError(53, "open"));  // raised by something earlier
    EXPECT_TRUE(files.renameFileIfPresent("DATA\\KWZ00001.STG", "DATA\\KWZVANSR.2"));
    EXPECT_EQ(hostFile("/board/DATA/KWZVANSR.2"), "votes");

    trap.lowerNotFoundFlag();
    EXPECT_FALSE(files.renameFileIfPresent("DATA\\KWZ00001.STG", "DATA\\KWZVANSR.3"));
    EXPECT_TRUE(trap.notFoundFlag());
    EXPECT_FALSE(fs.exists("/board/DATA/KWZVANSR.3"));

    fs.writeFile("/board/DATA/KWZ00001.STG", "more");
    // The lookup finds the source and the host then denies it, which counts as not present; the
    // file itself stays for the steps below.
    fs.injectFault({FsOp::Rename, "", ENOENT, 0, 1});  // gone between the lookup and the rename
    EXPECT_FALSE(files.renameFileIfPresent("DATA\\KWZ00001.STG", "DATA\\KWZVANSR.3"));
    // Lowered again so that the check after the next call shows that a refusal does not raise it.
    trap.lowerNotFoundFlag();
    // The source is there but KWZVANSR.2 is taken. That is thrown as 58, since a plain false would
    // tell the caller there was nothing to move.
    EXPECT_EQ(failureCode([&] { (void)files.renameFileIfPresent("DATA\\KWZ00001.STG", "DATA\\KWZVANSR.2"); }), 58);
    EXPECT_FALSE(trap.notFoundFlag());
    EXPECT_EQ(hostFile("/board/DATA/KWZ00001.STG"), "more");
    EXPECT_EQ(hostFile("/board/DATA/KWZVANSR.2"), "votes");
}

using EntriesTest = DosFilesTest;

TEST_F(EntriesTest, ReplacePutsTheNewFileInPlaceOfTheOld) {
    fs.writeFile("/board/DATA/KWZVOTE.TMP", "new");
    fs.writeFile("/board/DATA/kwzvote.qtn", "old");
    files.replaceFile("DATA\\KWZVOTE.TMP", "DATA\\KWZVOTE.QTN");
    // The replaced entry keeps its host spelling kwzvote.qtn. Writing to the upper-case form, as a
    // rename does, would leave the old file beside the new one.
    EXPECT_EQ(fs.files(), (std::map<std::string, std::string>{{"/board/DATA/kwzvote.qtn", "new"}}));
    // The first replacement used up the source, so a second one has nothing to put in place.
    EXPECT_EQ(failureCode([&] { files.replaceFile("DATA\\KWZVOTE.TMP", "DATA\\KWZVOTE.QTN"); }), 53);
    files.openRecord("DATA\\KWZVOTE.QTN", 30, 173, Access::Default);
    fs.writeFile("/board/DATA/KWZVOTE.TMP", "newer");
    EXPECT_EQ(failureCode([&] { files.replaceFile("DATA\\KWZVOTE.TMP", "DATA\\KWZVOTE.QTN"); }), 55);
}

TEST_F(EntriesTest, LinkGivesASecondNameButNeverTakesAnExistingOne) {
    fs.writeFile("/board/DATA/KWZVANSR.7", "votes");
    fs.writeFile("/board/DATA/KWZVANSR.3", "other");
    files.linkFile("DATA\\KWZVANSR.7", "DATA\\KWZVANSR.5");
    EXPECT_EQ(hostFile("/board/DATA/KWZVANSR.5"), "votes");
    // The refusal must come without touching the existing file, whose contents are checked at the
    // end.
    EXPECT_EQ(failureCode([&] { files.linkFile("DATA\\KWZVANSR.7", "DATA\\KWZVANSR.3"); }), 58);
    EXPECT_EQ(failureCode([&] { files.linkFile("DATA\\KWZVANSR.9", "DATA\\KWZVANSR.8"); }), 53);
    // A host that refuses hard links; the failure reaches the caller as 5 instead of being passed
    // over.
    fs.injectFault({FsOp::Link, "", EPERM, 0, 1});
    EXPECT_EQ(failureCode([&] { files.linkFile("DATA\\KWZVANSR.7", "DATA\\KWZVANSR.8"); }), 5);
    EXPECT_EQ(hostFile("/board/DATA/KWZVANSR.3"), "other");
}

// A board of its own for each case of a table.
struct OwnBoard {
    OwnBoard() { fs.makeDirectory("/board/DATA"); }
    // Members are built in the order declared. The drive map takes the file system, and DosFiles
    // takes all three others, so it has to stay last.
    MemoryFileSystem fs;
    DriveMap drives{fs, "/board"};
    ErrorTrap trap;
    DosFiles files{fs, drives, trap};
};

// One change made by the run, a name opened after it, and the host's files once both are done.
struct OwnChangeCase {
    std::string what;
    std::function<void(DosFiles&)> change;
    std::string reopened;  // opened for records after the change, with no listing allowed
    std::map<std::string, std::string> after;
};

TEST(OwnChangesTest, TheRunsOwnRemovalsAndRenamesKeepTheIndexInStep) {
    // Reopening shows what the index believes. After USERFILE.DAT is deleted or renamed away, the
    // open must create a new, empty upper-case file. With the duplicates, KwzvUser.dat sorts first
    // and is the one changed, so the open must find kwzvuser.DAT with its "b"; an index that
    // dropped both spellings would make a third file.
    const OwnChangeCase cases[] = {
        {"delete",
         [](DosFiles& f) { f.deleteFile("DATA\\USERFILE.DAT"); },
         "DATA\\USERFILE.DAT",
         {{"/board/DATA/USERFILE.DAT", ""}, {"/board/DATA/KwzvUser.dat", "a"}, {"/board/DATA/kwzvuser.DAT", "b"}}},
        {"rename",
         [](DosFiles& f) { f.renameFile("DATA\\USERFILE.DAT", "DATA\\OLD.DAT"); },
         "DATA\\USERFILE.DAT",
         {{"/board/DATA/OLD.DAT", "u"},
          {"/board/DATA/USERFILE.DAT", ""},
          {"/board/DATA/KwzvUser.dat", "a"},
          {"/board/DATA/kwzvuser.DAT", "b"}}},
        {"delete the first of two duplicates",
         [](DosFiles& f) { f.deleteFile("DATA\\KWZVUSER.DAT"); },
         "DATA\\KWZVUSER.DAT",
         {{"/board/DATA/userfile.dat", "u"}, {"/board/DATA/kwzvuser.DAT", "b"}}},
        {"rename the first of two duplicates",
         [](DosFiles& f) { f.renameFile("DATA\\KWZVUSER.DAT", "DATA\\KWZVUSER.OLD"); },
         "DATA\\KWZVUSER.DAT",
         {{"/board/DATA/userfile.dat", "u"}, {"/board/DATA/KWZVUSER.OLD", "a"}, {"/board/DATA/kwzvuser.DAT", "b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnBoard board;
        board.fs.writeFile("/board/DATA/userfile.dat", "u");
        board.fs.writeFile("/board/DATA/KwzvUser.dat", "a");
        board.fs.writeFile("/board/DATA/kwzvuser.DAT", "b");
        c.change(board.files);
        // From here on every listing fails, so the open can succeed only from what the index
        // already holds. The fault is armed after the change because the change may need the first
        // listing.
        board.fs.injectFault({FsOp::List, "", EIO, 0, -1});
        board.files.openRecord(c.reopened, 9, 1, Access::Default);
        board.files.closeChannel(9);
        EXPECT_EQ(board.fs.files(), c.after);
    }
}

TEST(OwnChangesTest, AChangeAnotherProcessMakesJustBeforeOneOfTheRunsIsNotHidden) {
    MemoryFileSystem memory;
    memory.writeFile("/board/DATA/KWZVANSR.7", "votes");
    ForwardingFileSystem host{memory};
    DriveMap drives{host, "/board"};
    ErrorTrap trap;
    DosFiles files{host, drives, trap};
    // A size of -1 means not found; the probe is here for the listing it causes, which gives the
    // index a state that can go stale.
    EXPECT_EQ(fileSizeProbe(files, "DATA\\KWZR1.RND"), -1);  // lists DATA
    // Right after the rename has looked its new name up, and before it renames.
    host.afterNextStamp = [&] { memory.writeFile("/board/DATA/kwzr2.rnd", "2222"); };
    // The hook adds kwzr2.rnd inside this call. If the index simply took over the directory's
    // stamp after the rename, that stamp would cover the other process's file as well and the
    // index would never learn of it.
    files.renameFile("DATA\\KWZVANSR.7", "DATA\\KWZVANSR.3");
    // Must find kwzr2.rnd. Believing it absent would create an empty KWZR2.RND beside it, and the
    // map below would then hold three files.
    files.openRecord("DATA\\KWZR2.RND", 34, 4, Access::Default);
    files.closeChannel(34);
    EXPECT_EQ(memory.files(), (std::map<std::string, std::string>{{"/board/DATA/KWZVANSR.3", "votes"},
                                                                  {"/board/DATA/kwzr2.rnd", "2222"}}));
}

TEST(OwnChangesTest, AReplaceBetweenTwoNamesOfOneFileLeavesBoth) {
    OwnBoard board;
    board.fs.writeFile("/board/DATA/kwzl2.tmp", "2\r\n");
    // Two names for one file. POSIX has a rename between two such names succeed and do nothing, so
    // the source entry remains.
    ASSERT_EQ(board.fs.link("/board/DATA/kwzl2.tmp", "/board/DATA/filelock.kwz"), 0);
    board.files.replaceFile("DATA\\KWZL2.TMP", "DATA\\FILELOCK.KWZ");  // the host leaves both names
    // An index that had struck out the source because the replacement succeeded would no longer
    // lead from KWZL2.TMP to kwzl2.tmp.
    board.files.openRecord("DATA\\KWZL2.TMP", 50, 3, Access::Read);
    board.files.closeChannel(50);
    EXPECT_EQ(board.fs.files(), (std::map<std::string, std::string>{{"/board/DATA/filelock.kwz", "2\r\n"},
                                                                    {"/board/DATA/kwzl2.tmp", "2\r\n"}}));
}

TEST_F(EntriesTest, SyncDirectoryOfMakesTheEntriesDurable) {
    files.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Default);
    files.closeChannel(34);
    files.syncDirectoryOf("DATA\\KWZR1.RND");
    // Drops what was not made durable; the new entry survives because its directory was synced
    // just before.
    fs.powerLoss();
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR1.RND"));
    // A failed sync must be raised, or the caller would rely on an entry that a power loss can
    // still take away.
    fs.injectFault({FsOp::SyncDirectory, "", EIO, 0, 1});
    EXPECT_EQ(failureCode([&] { files.syncDirectoryOf("DATA\\KWZR1.RND"); }), 75);
}

struct ListedBoard {
    ListedBoard() {
        host.makeDirectory("/board/DATA");
        for (const char* name : {"KWZR1.RND", "kwzr2.rnd", "KWZR3.RND", "KWZVANSR.1", "KWZVOTE.QTN"})
            host.writeFile(std::string("/board/DATA/") + name, "x");
        files.setDoorLockHeld(true);
    }
    // The pattern fits all five files, so each call shows the directory as the run sees it at that
    // moment.
    std::vector<std::string> names() { return files.findFiles("DATA\\KWZ*.*"); }
    MemoryFileSystem host;
    // Sits between DosFiles and the memory host, so the run's listings are counted while a test's
    // direct changes to host stay unseen.
    ListingCounter counted{host};
    DriveMap drives{counted, "/board"};
    ErrorTrap trap;
    DosFiles files{counted, drives, trap};
};

// The wildcard delete, the searches by pattern and the opens after them
// share the directory's one listing, kept true by the run's own changes.
TEST(ListingsTest, OneListingServesEveryPatternAndTheRunsOwnChangesAfterIt) {
    ListedBoard board;
    DosFiles& files = board.files;
    // kwzr2.rnd comes back in upper case: a search answers with DOS names, not host spellings.
    EXPECT_EQ(board.names(),
              (std::vector<std::string>{"KWZR1.RND", "KWZR2.RND", "KWZR3.RND", "KWZVANSR.1", "KWZVOTE.QTN"}));
    files.deleteFile("DATA\\KWZR*.RND");
    EXPECT_EQ(board.names(), (std::vector<std::string>{"KWZVANSR.1", "KWZVOTE.QTN"}));
    EXPECT_EQ(fileSizeProbe(files, "DATA\\KWZR2.RND"), -1);
    // Creates anew a name that the wildcard delete has just removed, so the index has to take back
    // an entry it had dropped.
    files.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Default);
    files.closeChannel(34);
    files.renameFile("DATA\\KWZVANSR.1", "DATA\\KWZVANSR.2");
    EXPECT_TRUE(files.caseDuplicates("DATA\\").empty());
    EXPECT_EQ(board.names(), (std::vector<std::string>{"KWZR1.RND", "KWZVANSR.2", "KWZVOTE.QTN"}));
    // The first search took this one listing. Two deletes' worth of bookkeeping, an open and a
    // rename have followed without another, so each must have updated the index itself.
    EXPECT_EQ(board.counted.listings, 1);
    EXPECT_EQ(board.host.files(),
              (std::map<std::string, std::string>{
                  {"/board/DATA/KWZR1.RND", ""}, {"/board/DATA/KWZVANSR.2", "x"}, {"/board/DATA/KWZVOTE.QTN", "x"}}));
}

// What another program changes in the directory between two of the run's
// calls changes its stamp: the next answer is listed anew and sees it.
TEST(ListingsTest, AChangeAnotherProgramMakesBetweenTwoCallsIsSeenByTheNext) {
    using Names = std::vector<std::string>;
    // Each row changes the directory behind the run's back in one way and gives the names expected
    // from the next search.
    const struct {
        const char* name;
        std::function<void(MemoryFileSystem&)> change;  // after the run's wildcard delete
        Names found;                                    // by the pattern next
        Names afterDelete;                              // once the delete has come again
    } cases[] = {
        {"a file made in lower case",
         [](MemoryFileSystem& m) { m.writeFile("/board/DATA/kwzr7.rnd", "door"); },
         {"KWZR7.RND", "KWZVANSR.1", "KWZVOTE.QTN"},
         {"KWZVANSR.1", "KWZVOTE.QTN"}},
        {"a file removed",
         [](MemoryFileSystem& m) { EXPECT_EQ(m.remove("/board/DATA/KWZVANSR.1"), 0); },
         {"KWZVOTE.QTN"},
         {"KWZVOTE.QTN"}},
        {"a file renamed",
         [](MemoryFileSystem& m) { EXPECT_EQ(m.rename("/board/DATA/KWZVANSR.1", "/board/DATA/kwzr8.rnd"), 0); },
         {"KWZR8.RND", "KWZVOTE.QTN"},
         {"KWZVOTE.QTN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListedBoard board;
        board.files.deleteFile("DATA\\KWZR*.RND");
        c.change(board.host);
        EXPECT_EQ(board.names(), c.found);
        // One listing for the wildcard delete and one for the search after the stamp moved. A
        // count of 1 would mean a stale answer.
        EXPECT_EQ(board.counted.listings, 2);
        board.files.deleteFile("DATA\\KWZR*.RND");
        EXPECT_EQ(board.names(), c.afterDelete);
    }
}

}  // namespace
}  // namespace kwz::test
