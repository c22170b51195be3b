#include "files/drive_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "format/run_error.h"
#include "testing/forwarding_file_system.h"
#include "testing/memory_file_system.h"

namespace kwz {
namespace {

// The run started in /BBS on drive C (rooted at the host root).
struct DriveMapTest : ::testing::Test {
    // Both files are spelled exactly like their full forms, so tests that need a case variant add
    // one themselves. This body runs after drives has been built, so the map exists before /BBS
    // does.
    DriveMapTest() {
        fs.makeDirectory("/BBS/DATA");
        fs.writeFile("/BBS/DATA/KWZVOTE.QTN", "q");
        fs.writeFile("/BBS/USERFILE.DAT", "u");
    }

    // Turns the outcome of a lookup into a number, with 0 for a name that resolved. A missing file
    // in an existing directory also gives 0, because that is reported by the kind of the result
    // and not by an error.
    int codeOf(const std::string& name, bool allowWildcards = false) {
        try {
            drives.resolve(name, allowWildcards);
        } catch (const RunError& error) {
            return error.code();
        }
        return 0;
    }

    MemoryFileSystem fs;
    // The map is built on fs, so fs has to be declared before it: members are initialised in the
    // order of their declaration.
    DriveMap drives{fs, "/BBS"};
};

struct NameCase {
    std::string name;
    std::string fullForm;
    std::string hostPath;
};

TEST_F(DriveMapTest, PutsNamesIntoTheirFullFormAndFindsThemOnTheHost) {
    // X exists in none of these directories, yet it gets a host path, in the capitals of its full
    // form. For ..\..\..\X the first step up leads from BBS to the root, and the other two stay
    // there.
    const NameCase cases[] = {
        {"userfile.dat", "C:\\BBS\\USERFILE.DAT", "/BBS/USERFILE.DAT"},
        {"DATA\\kwzvansr.1234", "C:\\BBS\\DATA\\KWZVANSR.123", "/BBS/DATA/KWZVANSR.123"},
        {"C:\\BBS\\DATA\\KWZVOTE.QTN", "C:\\BBS\\DATA\\KWZVOTE.QTN", "/BBS/DATA/KWZVOTE.QTN"},
        {"c:\\bbs\\data\\kwzvote.qtn", "C:\\BBS\\DATA\\KWZVOTE.QTN", "/BBS/DATA/KWZVOTE.QTN"},
        {"\\BBS\\DATA\\X", "C:\\BBS\\DATA\\X", "/BBS/DATA/X"},
        {"/BBS/DATA/X", "C:\\BBS\\DATA\\X", "/BBS/DATA/X"},
        {"C:DATA\\X", "C:\\BBS\\DATA\\X", "/BBS/DATA/X"},  // the current directory of C:
        {".\\DATA\\..\\X", "C:\\BBS\\X", "/BBS/X"},
        {"..\\..\\..\\X", "C:\\X", "/X"},  // ".." stops at the drive's root
        {"DATA\\\\X", "C:\\BBS\\DATA\\X", "/BBS/DATA/X"},
        {"C:\\BBS\\DATA\\\\KWZVOTE.QTN", "C:\\BBS\\DATA\\KWZVOTE.QTN", "/BBS/DATA/KWZVOTE.QTN"},
        {"DATA\\ABCDEFGHIJ", "C:\\BBS\\DATA\\ABCDEFGH.IJ", "/BBS/DATA/ABCDEFGH.IJ"},
    };
    for (const auto& c : cases) {
        ResolvedName resolved = drives.resolve(c.name);
        EXPECT_EQ(resolved.fullForm, c.fullForm) << c.name;
        EXPECT_EQ(resolved.hostPath, c.hostPath) << c.name;
    }
}

TEST_F(DriveMapTest, NamesWithoutAFullFormFailWith64) {
    // A name fails here when its last part is empty, is a step such as "..", or holds a character
    // that is not allowed. The explicit length of 8 keeps the zero byte and the B behind it;
    // without it the string would end at DATA\A.
    const std::pair<std::string, bool> cases[] = {
        {"DATA\\KWZV12345.MNU", false},
        {"DATA\\A.B.C", false},
        {"DATA\\", false},
        {"", false},
        {"DATA\\..", false},
        {"DATA\\AB:C", false},
        {std::string("DATA\\A\0B", 8), false},
        {"DATA\\KWZR*.RND", false},  // no wildcards where an open or a rename names a file
        {"DA*TA\\KWZR1.RND", true},  // and never in a directory
    };
    for (const auto& [name, allowWildcards] : cases) EXPECT_EQ(codeOf(name, allowWildcards), 64) << name;
}

TEST_F(DriveMapTest, FullFormsUpTo129CharactersAreAccepted) {
    // Two characters for "C:" and 13 parts of 9 make 2 + 117 = 119. The leaf \ABCDE.FGH adds 10
    // and \ABCDEF.GHI adds 11. The directories are missing in both cases, so getting 64 for the
    // longer name shows that the length is judged before the host is searched.
    std::string directories = "C:";
    for (int i = 0; i < 13; ++i) directories += "\\ABCDEFGH";  // 119 characters
    EXPECT_EQ(codeOf(directories + "\\ABCDE.FGH"), 76);        // 129: accepted, then not found on the host
    EXPECT_EQ(codeOf(directories + "\\ABCDEF.GHI"), 64);       // 130
}

TEST_F(DriveMapTest, ADeepHostWorkingDirectoryDoesNotCountTowardsTheLimit) {
    // The host directory is 4 + 10 * 27 = 274 characters long, far beyond 129. The result is that
    // directory as it stands, with the capitalised leaf behind it.
    std::string deep = "/srv";
    for (int i = 0; i < 10; ++i) deep += "/a-long-host-directory-name";
    fs.makeDirectory(deep);
    DriveMap deepDrives{fs, deep};
    EXPECT_EQ(deepDrives.resolve("kwzvote.qtn").hostPath, deep + "/KWZVOTE.QTN");
}

TEST_F(DriveMapTest, MissingDirectoriesAndUnmappedDrivesFailWith76) {
    EXPECT_EQ(codeOf("NOPE\\X"), 76);
    EXPECT_EQ(codeOf("USERFILE.DAT\\X"), 76);  // a file is no directory
    try {
        drives.resolve("D:\\DATA\\X");
        FAIL() << "an unmapped drive resolved";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code(), 76);
        // The host's side and the remedy apart, for the report; the sysop's line has both.
        EXPECT_EQ(error.hostText(), "drive D: is not mapped to a host directory");
        EXPECT_EQ(error.advice(), "map it with --drive D=DIR");
        EXPECT_NE(error.detail().find("directory; map it with --drive D=DIR"), std::string::npos) << error.detail();
    }
}

// A directory missing under a drive's root may only mean the drive is mapped
// elsewhere than the board: the same hint as an unmapped drive. A path
// relative to the working directory does not depend on the mapping.
TEST_F(DriveMapTest, AMissingDirectoryUnderADrivesRootGetsTheDriveHint) {
    // The root of D: exists but holds no DATA, so the lookup gets past the drive and fails at the
    // directory.
    fs.makeDirectory("/mnt/d");
    drives.mapDrive('D', "/mnt/d");
    const struct {
        const char* name;
        const char* hint;  // empty: none
    } cases[] = {
        {"C:\\SRV\\BBS\\DATA\\X", "; drive C: is the host directory / (map it elsewhere with --drive C=DIR)"},
        {"\\SRV\\DATA\\X", "; drive C: is the host directory / (map it elsewhere with --drive C=DIR)"},
        {"D:\\DATA\\X", "; drive D: is the host directory /mnt/d (map it elsewhere with --drive D=DIR)"},
        {"NOPE\\X", ""},
    };
    for (const auto& c : cases) {
        try {
            drives.resolve(c.name);
            // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test at once.
            ADD_FAILURE() << c.name << " resolved";
        } catch (const RunError& error) {
            EXPECT_EQ(error.code(), 76) << c.name;
            // The text is compared whole, so the relative NOPE\X also proves that no hint is added
            // to it.
            EXPECT_EQ(error.hostText(), std::string("no such directory") + c.hint) << c.name;
        }
    }
}

// A drive whose root is not there at all (a drive letter the host lacks, a
// mapping to a directory gone) says so, with the same hint.
TEST_F(DriveMapTest, ADriveWhoseRootIsMissingGetsTheDriveHint) {
    // Mapping a letter to a directory that is not there raises no error here; the failure comes
    // with the first lookup on the drive.
    drives.mapDrive('E', "/mnt/gone");
    try {
        drives.resolve("E:\\DATA\\X");
        FAIL() << "a drive without its root resolved";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code(), 76);
        // The path blamed is the root itself and not the DATA beneath it, since the search stops
        // at the root.
        EXPECT_EQ(error.hostPath(), "/mnt/gone");
        EXPECT_EQ(error.hostText(),
                  "no such drive; drive E: is the host directory /mnt/gone (map it elsewhere with --drive E=DIR)");
    }
}

TEST_F(DriveMapTest, MappedDrivesHaveTheirOwnRoots) {
    fs.makeDirectory("/mnt/d/DATA");
    fs.makeDirectory("/BBS/edrive");
    // A lower-case letter and a trailing slash are both accepted, and the slash is not doubled in
    // the paths formed below.
    drives.mapDrive('d', "/mnt/d/");
    drives.mapDrive('E', "edrive");  // relative to the host working directory
    EXPECT_EQ(drives.resolve("d:\\data\\x").hostPath, "/mnt/d/DATA/X");
    EXPECT_EQ(drives.resolve("D:DATA\\X").hostPath, "/mnt/d/DATA/X");  // another drive's current directory is its root
    EXPECT_EQ(drives.resolve("E:\\X").hostPath, "/BBS/edrive/X");
    // The step up stops at the root of the mapped drive, so this name stays within /mnt/d and does
    // not reach /mnt.
    EXPECT_EQ(drives.resolve("D:\\..\\X").hostPath, "/mnt/d/X");
}

TEST_F(DriveMapTest, WorkingDirectoryOutsideTheCurrentDrive) {
    fs.makeDirectory("/srv/bbs/NODE1");
    fs.makeDirectory("/home/op");
    DriveMap inside{fs, "/srv/bbs/NODE1"};
    // The working directory lies beneath the new root of C:, so what remains after /srv/bbs, that
    // is NODE1, is the current directory in the full form. Of the two steps up below, the first
    // reaches the root and the second stays there.
    inside.mapDrive('C', "/srv/bbs");
    EXPECT_EQ(inside.resolve("X").fullForm, "C:\\NODE1\\X");
    EXPECT_EQ(inside.resolve("..\\..\\X").hostPath, "/srv/bbs/X");

    DriveMap outside{fs, "/home/op"};
    // This working directory is not beneath the root of C:. A relative name therefore goes by the
    // host directory, while a name that starts with a backslash goes by the mapping.
    outside.mapDrive('C', "/srv/bbs");
    EXPECT_EQ(outside.resolve("X").hostPath, "/home/op/X");  // as it stands on the host
    EXPECT_EQ(outside.resolve("\\X").hostPath, "/srv/bbs/X");
}

TEST_F(DriveMapTest, LooksUpEachPartWithoutRegardToCase) {
    // Directory and file each differ from the capitals of the full form. The result has to carry
    // the spelling of the host, because on a file system that tells cases apart no other spelling
    // opens the file.
    fs.writeFile("/BBS/menus/Kwzv3.Mnu", "m");
    ResolvedName resolved = drives.resolve("MENUS\\KWZV3.MNU");
    EXPECT_EQ(resolved.hostPath, "/BBS/menus/Kwzv3.Mnu");
    EXPECT_EQ(resolved.hostName, "Kwzv3.Mnu");
    EXPECT_EQ(resolved.kind, EntryKind::File);
}

TEST_F(DriveMapTest, TheEntryEqualToTheFullFormWinsOverCaseVariants) {
    // DATA now holds two entries for the same DOS name, and the one in capitals must be taken.
    fs.writeFile("/BBS/DATA/kwzvote.qtn", "lower");
    EXPECT_EQ(drives.resolve("data\\kwzvote.qtn").hostName, "KWZVOTE.QTN");

    // Neither equal: every run settles on the same one.
    fs.writeFile("/BBS/DATA/kwzvuser.DAT", "a");
    fs.writeFile("/BBS/DATA/KwzvUser.dat", "b");
    // Upper-case letters sort before lower-case ones in byte order, so KwzvUser.dat comes before
    // kwzvuser.DAT although it was written later.
    EXPECT_EQ(drives.resolve("DATA\\KWZVUSER.DAT").hostName, "KwzvUser.dat");
}

TEST_F(DriveMapTest, AMissingFileIsNamedByItsFullForm) {
    // DATA exists, so a missing last part is an answer and not an error, and hostPath tells where
    // the file would be created.
    ResolvedName resolved = drives.resolve("data\\kwzr7.rnd");
    EXPECT_EQ(resolved.kind, EntryKind::Missing);
    EXPECT_EQ(resolved.hostDir, "/BBS/DATA");
    EXPECT_EQ(resolved.hostPath, "/BBS/DATA/KWZR7.RND");
}

TEST_F(DriveMapTest, AnExactNameIsFoundWithoutListingTheDirectory) {
    fs.writeFile("/BBS/DATA/lower.dat", "l");
    // Listings fail from here on. The exact name must therefore be found by examining its path
    // alone, while lower.dat can only be discovered by a listing and ends in 75.
    fs.injectFault({FsOp::List, "", EIO, 0, -1});
    EXPECT_EQ(drives.resolve("DATA\\KWZVOTE.QTN").hostPath, "/BBS/DATA/KWZVOTE.QTN");
    EXPECT_EQ(codeOf("DATA\\LOWER.DAT"), 75);  // a case variant needs the listing
}

// The exact name of a file the run met is kept for its next open; a drive
// mapped anew takes the names formed on it elsewhere.
TEST_F(DriveMapTest, AnExactNameKeptForTheNextOpenFollowsTheDrivesMapping) {
    // exactName answers from what earlier lookups have kept. It gives a null pointer when it has
    // nothing, even for a drive that is not mapped, and leaves errors to resolve.
    EXPECT_EQ(drives.exactName("D:\\DATA\\KWZVOTE.QTN"), nullptr);  // D: not mapped yet
    fs.makeDirectory("/one/DATA");
    fs.makeDirectory("/two/DATA");
    drives.mapDrive('D', "/one");
    EXPECT_EQ(drives.exactName("D:\\DATA\\KWZVOTE.QTN"), nullptr);  // DATA not met yet
    drives.resolve("D:\\DATA\\KWZVOTE.QTN");
    const ResolvedName* first = drives.exactName("D:\\DATA\\KWZVOTE.QTN");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hostPath, "/one/DATA/KWZVOTE.QTN");
    EXPECT_EQ(first->fullForm, "D:\\DATA\\KWZVOTE.QTN");
    // This spelling was not looked up before, so finding the file shows that letter case does not
    // matter to what is kept.
    EXPECT_EQ(drives.exactName("d:\\data\\kwzvote.qtn")->hostPath, "/one/DATA/KWZVOTE.QTN");
    EXPECT_EQ(drives.exactName("D:\\DATA\\KWZVOTE.QTN"), first);

    // A path formed under /one would now lead to the wrong directory, so what was kept for D: has
    // to be given up until DATA is met again under the new root.
    drives.mapDrive('D', "/two");
    EXPECT_EQ(drives.exactName("D:\\DATA\\KWZVOTE.QTN"), nullptr);  // /two/DATA not met yet
    drives.resolve("D:\\DATA\\KWZVOTE.QTN");
    EXPECT_EQ(drives.exactName("D:\\DATA\\KWZVOTE.QTN")->hostPath, "/two/DATA/KWZVOTE.QTN");
}

TEST_F(DriveMapTest, AVariantFoundOnceIsCheckedAgainWithoutAListing) {
    fs.writeFile("/BBS/DATA/userfile.dat", "u");
    EXPECT_EQ(drives.resolve("DATA\\USERFILE.DAT").hostName, "userfile.dat");
    // The next listing would fail, so this answer has to come from checking the remembered
    // spelling on the host.
    fs.injectFault({FsOp::List, "", EIO, 0, 1});
    EXPECT_EQ(drives.resolve("DATA\\USERFILE.DAT").hostName, "userfile.dat");

    // Gone since: found missing again, and so named by its full form.
    fs.clearFaults();
    ASSERT_EQ(fs.remove("/BBS/DATA/userfile.dat"), 0);
    ResolvedName resolved = drives.resolve("DATA\\USERFILE.DAT");
    EXPECT_EQ(resolved.kind, EntryKind::Missing);
    EXPECT_EQ(resolved.hostName, "USERFILE.DAT");
}

TEST_F(DriveMapTest, AFileMissingOnceIsLookedForAgain) {
    EXPECT_EQ(drives.resolve("DATA\\FILELOCK.KWZ").kind, EntryKind::Missing);
    fs.writeFile("/BBS/DATA/filelock.kwz", "2");  // another node, in its own letter case
    EXPECT_EQ(drives.resolve("DATA\\FILELOCK.KWZ").hostName, "filelock.kwz");
}

TEST_F(DriveMapTest, AHostThatCannotExamineAPathEndsTheLookup) {
    // The fault strikes the stat of the file itself. A refused stat does not tell whether the file
    // exists, so it must end the lookup and must not pass for a missing file, which a caller might
    // then create.
    fs.injectFault({FsOp::Stat, "KWZVOTE", EACCES, 0, 1});
    try {
        drives.resolve("DATA\\KWZVOTE.QTN");
        FAIL() << "resolved through a refused stat";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code(), 75);
        EXPECT_EQ(error.hostPath(), "/BBS/DATA/KWZVOTE.QTN");
        EXPECT_EQ(error.hostText(), std::strerror(EACCES));
    }
}

// --- the index of a directory's entries ---

constexpr AbsenceCheck kBothChecks[] = {AbsenceCheck::Listed, AbsenceCheck::OwnChanges};

std::string checkName(AbsenceCheck check) { return check == AbsenceCheck::Listed ? "listed" : "own changes"; }

// One way in which an entry can appear. The action is given the host and not the map, so the map
// has to find out by itself.
struct AppearanceCase {
    std::string what;
    std::function<void(MemoryFileSystem&)> act;  // another process, straight on the host
    std::string hostName;                        // the entry that now stands for FILELOCK.KWZ
};

TEST_F(DriveMapTest, AnEntryAnotherProcessMakesIsFoundAtTheNextLookup) {
    const AppearanceCase cases[] = {
        {"created by the setup helpers", [](MemoryFileSystem& f) { f.writeFile("/BBS/DATA/filelock.kwz", "2"); },
         "filelock.kwz"},
        {"created by an open",
         [](MemoryFileSystem& f) {
             // An open that creates a file has to show up in the directory like any other new
             // entry. Closing the handle at once leaves an empty file behind.
             EXPECT_EQ(f.close(f.open("/BBS/DATA/FileLock.Kwz", OpenAccess::Write, true).value), 0);
         },
         "FileLock.Kwz"},
        {"renamed into place",
         [](MemoryFileSystem& f) { EXPECT_EQ(f.rename("/BBS/DATA/KWZVOTE.QTN", "/BBS/DATA/filelock.KWZ"), 0); },
         "filelock.KWZ"},
        {"linked into place",
         [](MemoryFileSystem& f) { EXPECT_EQ(f.link("/BBS/DATA/KWZVOTE.QTN", "/BBS/DATA/FILELOCK.kwz"), 0); },
         "FILELOCK.kwz"},
        {"in its full form", [](MemoryFileSystem& f) { f.writeFile("/BBS/DATA/FILELOCK.KWZ", "2"); }, "FILELOCK.KWZ"},
    };
    for (const auto& c : cases) {
        for (AbsenceCheck check : kBothChecks) {
            SCOPED_TRACE(c.what + ", " + checkName(check));
            // Each pair of case and check gets its own host and map, so nothing kept from one pair
            // can help the next.
            MemoryFileSystem host;
            host.writeFile("/BBS/DATA/KWZVOTE.QTN", "q");
            DriveMap map{host, "/BBS"};
            EXPECT_EQ(map.resolve("DATA\\FILELOCK.KWZ", false, check).kind, EntryKind::Missing);
            // The second miss can be answered from what the first one kept. The entry made next
            // therefore has to be noticed against a remembered absence, and not just against an
            // empty map.
            EXPECT_EQ(map.resolve("DATA\\FILELOCK.KWZ", false, check).kind, EntryKind::Missing);
            c.act(host);
            ResolvedName resolved = map.resolve("DATA\\FILELOCK.KWZ", false, check);
            EXPECT_EQ(resolved.kind, EntryKind::File);
            EXPECT_EQ(resolved.hostName, c.hostName);
        }
    }
}

TEST_F(DriveMapTest, WhileTheStampStandsAbsencesNeedNoListing) {
    fs.writeFile("/BBS/DATA/userfile.dat", "u");
    // This miss makes the map list DATA and keep the entries with the stamp of the directory. With
    // listings failing afterwards, names that were not asked for before, such as KWZR2.RND, can be
    // declared missing only from that kept list.
    EXPECT_EQ(drives.resolve("DATA\\KWZR1.RND").kind, EntryKind::Missing);
    fs.injectFault({FsOp::List, "", EIO, 0, -1});
    const std::pair<std::string, std::string> missing[] = {
        {"DATA\\KWZR1.RND", "/BBS/DATA/KWZR1.RND"},
        {"DATA\\KWZR2.RND", "/BBS/DATA/KWZR2.RND"},
        {"data\\filelock.kwz", "/BBS/DATA/FILELOCK.KWZ"},
    };
    for (AbsenceCheck check : kBothChecks) {
        SCOPED_TRACE(checkName(check));
        for (const auto& [name, hostPath] : missing) {
            ResolvedName resolved = drives.resolve(name, false, check);
            EXPECT_EQ(resolved.kind, EntryKind::Missing) << name;
            EXPECT_EQ(resolved.hostPath, hostPath) << name;
        }
        EXPECT_EQ(drives.resolve("DATA\\USERFILE.DAT", false, check).hostName, "userfile.dat");
    }
    // Any change of the entries, even of an unrelated one, calls for a listing.
    fs.writeFile("/BBS/DATA/KWZVANSR.1", "");
    // The stamp stands for the directory as a whole and does not tell which entry changed.
    // KWZR1.RND is still missing, but the map has to list again to know it, and the fault turns
    // that into 75.
    EXPECT_EQ(codeOf("DATA\\KWZR1.RND"), 75);
}

struct DuplicatesCase {
    std::vector<std::string> names;   // entries of DATA that are all KWZVUSER.DAT
    std::vector<std::string> chosen;  // found, then found once the one before has gone
};

TEST_F(DriveMapTest, AmongCaseOnlyDuplicatesTheFullFormWinsThenTheSmallestName) {
    // In the third row no entry equals the full form. Kwzvuser.dat comes first because K sorts
    // before k, then kWzvuser.dat because W sorts before w, and kwzvUSER.dat is left.
    const DuplicatesCase cases[] = {
        {{"kwzvuser.DAT", "KwzvUser.dat"}, {"KwzvUser.dat", "kwzvuser.DAT"}},
        {{"kwzvuser.dat", "KWZVUSER.DAT", "KwzvUser.Dat"}, {"KWZVUSER.DAT", "KwzvUser.Dat", "kwzvuser.dat"}},
        {{"kWzvuser.dat", "kwzvUSER.dat", "Kwzvuser.dat"}, {"Kwzvuser.dat", "kWzvuser.dat", "kwzvUSER.dat"}},
    };
    for (const auto& c : cases) {
        MemoryFileSystem host;
        for (const auto& name : c.names) host.writeFile("/BBS/DATA/" + name, name);
        DriveMap map{host, "/BBS"};
        // Each round removes the entry just chosen, so the next lookup has to drop the remembered
        // spelling and choose again among those that remain.
        for (const auto& expected : c.chosen) {
            ResolvedName resolved = map.resolve("DATA\\KWZVUSER.DAT");
            EXPECT_EQ(resolved.hostName, expected) << c.names[0];
            EXPECT_EQ(host.remove(resolved.hostPath), 0);  // by another process
        }
        EXPECT_EQ(map.resolve("DATA\\KWZVUSER.DAT").kind, EntryKind::Missing) << c.names[0];
    }
}

// A clock that has not moved since the last change: stamps show nothing.
void stampsOfAStoppedClock(DirectoryStamp& stamp) {
    // A constant word makes each stamp equal to the one before, whatever happens in the directory,
    // and settled set to false says that this equality proves nothing.
    stamp.words = {1};
    stamp.settled = false;
}

TEST_F(DriveMapTest, AListingTakenBeforeTheTimesSettledIsNotBelievedForAnAbsence) {
    test::ForwardingFileSystem host{fs};
    host.stampAsSeen = stampsOfAStoppedClock;
    DriveMap map{host, "/BBS"};
    // This lookup lists DATA under an unsettled stamp. If the map relied on the equal stamp
    // afterwards, it would miss the file written next and still report FILELOCK.KWZ as missing.
    EXPECT_EQ(map.resolve("DATA\\FILELOCK.KWZ").kind, EntryKind::Missing);
    fs.writeFile("/BBS/DATA/filelock.kwz", "2");  // within the same tick: the stamp is unchanged
    EXPECT_EQ(map.resolve("DATA\\FILELOCK.KWZ").hostName, "filelock.kwz");
}

TEST_F(DriveMapTest, WithoutStampsEveryAbsenceIsListedAgain) {
    fs.writeFile("/BBS/DATA/userfile.dat", "u");
    test::ForwardingFileSystem host{fs};
    host.withoutStamps = true;
    DriveMap map{host, "/BBS"};
    // Without a stamp nothing shows that an earlier listing still holds, so even the OwnChanges
    // check has to list for each absence.
    EXPECT_EQ(map.resolve("DATA\\KWZR1.RND", false, AbsenceCheck::OwnChanges).kind, EntryKind::Missing);
    fs.injectFault({FsOp::List, "", EIO, 0, -1});
    EXPECT_EQ(map.resolve("DATA\\USERFILE.DAT").hostName, "userfile.dat");  // a variant is checked by stat
    // The same name was answered as missing above. That it throws now shows that the earlier
    // answer was not reused and a new listing was tried.
    EXPECT_THROW(map.resolve("DATA\\KWZR1.RND", false, AbsenceCheck::OwnChanges), RunError);
}

TEST_F(DriveMapTest, AListingWithoutItsStampAnswersOnceOnly) {
    // The stamp fails once while the listing works, so the first miss can be answered but its list
    // cannot be relied on later. The second lookup therefore lists again and meets the second
    // fault, giving 75, and the third finds both calls working.
    fs.injectFault({FsOp::DirectoryStamp, "", EIO, 0, 1});
    EXPECT_EQ(drives.resolve("DATA\\KWZR1.RND").kind, EntryKind::Missing);
    fs.injectFault({FsOp::List, "", EIO, 0, 1});
    EXPECT_EQ(codeOf("DATA\\KWZR1.RND"), 75);
    EXPECT_EQ(drives.resolve("DATA\\KWZR1.RND").kind, EntryKind::Missing);
}

TEST_F(DriveMapTest, APatternIsKeptForTheDelete) {
    // The directory is looked up as usual, but the pattern is only put into capitals and handed
    // back as the name. Matching it against the entries of hostDir is left to the caller.
    ResolvedName resolved = drives.resolve("data\\kwzr*.rnd", true);
    EXPECT_TRUE(resolved.hasWildcards);
    EXPECT_EQ(resolved.hostDir, "/BBS/DATA");
    EXPECT_EQ(resolved.hostName, "KWZR*.RND");
}

// Windows paths ("C:\BBS\DATA", either separator) over the in-memory file
// system, which keeps them as "/C:/BBS/DATA".
class WindowsPathsFileSystem : public FileSystem {
public:
    explicit WindowsPathsFileSystem(MemoryFileSystem& inner) : inner_(inner) {}

    // Works on its own copy of the path. The drive letter ends up as an ordinary directory at the
    // top of the in-memory tree, so D:\BBS/DATA becomes /D:/BBS/DATA.
    static std::string inMemory(std::string path) {
        for (char& c : path) {
            if (c == '\\') c = '/';
        }
        return "/" + path;
    }

    HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) override {
        return inner_.open(inMemory(path), access, create);
    }
    // Calls on a handle pass straight through, since the handle came from inner_; only calls that
    // take a path have to translate it.
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return inner_.readAt(h, offset, buffer);
    }
    HostResult<std::size_t> writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return inner_.writeAt(h, offset, bytes);
    }
    HostResult<std::uint64_t> length(Handle h) override { return inner_.length(h); }
    int truncate(Handle h, std::uint64_t size) override { return inner_.truncate(h, size); }
    int sync(Handle h) override { return inner_.sync(h); }
    int close(Handle h) override { return inner_.close(h); }
    HostResult<EntryKind> stat(const std::string& path) override { return inner_.stat(inMemory(path)); }
    HostResult<std::vector<DirEntry>> list(const std::string& dir) override { return inner_.list(inMemory(dir)); }
    int remove(const std::string& path) override { return inner_.remove(inMemory(path)); }
    // Both paths have to be translated, or the two names would lie in different trees.
    int rename(const std::string& from, const std::string& to) override {
        return inner_.rename(inMemory(from), inMemory(to));
    }
    int replace(const std::string& from, const std::string& to) override {
        return inner_.replace(inMemory(from), inMemory(to));
    }
    int link(const std::string& from, const std::string& to) override {
        return inner_.link(inMemory(from), inMemory(to));
    }
    int syncDirectory(const std::string& dir) override { return inner_.syncDirectory(inMemory(dir)); }
    HostResult<DirectoryStamp> directoryStamp(const std::string& dir) override {
        return inner_.directoryStamp(inMemory(dir));
    }
    // The other methods merely forward, so this is what tells a map to follow Windows rules for
    // drives and separators.
    PathStyle pathStyle() const override { return PathStyle::Windows; }

private:
    // Held by reference and not owned, so the in-memory file system has to outlive this wrapper.
    MemoryFileSystem& inner_;
};

// The run started in D:\BBS on a Windows host.
struct WindowsDriveMapTest : ::testing::Test {
    WindowsDriveMapTest() {
        // Three host drives, set up as directories directly in memory, past the wrapper; hence the
        // slashes in these paths.
        memory.makeDirectory("/D:/BBS/DATA");
        memory.writeFile("/D:/BBS/DATA/kwzvote.qtn", "q");
        memory.makeDirectory("/C:/DOOR");
        memory.writeFile("/C:/DOOR/USERFILE.DAT", "u");
        memory.makeDirectory("/E:/NODES/TWO");
        memory.writeFile("/E:/NODES/TWO/LOG.TXT", "l");
    }

    MemoryFileSystem memory;
    WindowsPathsFileSystem fs{memory};
    // Each member refers to the one before it, so their order matters. The trailing backslash of
    // the working directory must not appear twice in the paths formed from it.
    DriveMap drives{fs, "D:\\BBS\\"};
};

TEST_F(WindowsDriveMapTest, EachLetterIsTheHostsOwnDriveAndTheCurrentOneIsTheWorkingDirectorys) {
    // No drive is mapped here, so the letter comes from the working directory D:\BBS.
    EXPECT_EQ(drives.currentDrive(), 'D');
    const ResolvedName relative = drives.resolve("data\\kwzvote.qtn");
    EXPECT_EQ(relative.fullForm, "D:\\BBS\\DATA\\KWZVOTE.QTN");
    EXPECT_EQ(relative.hostPath, "D:\\BBS\\DATA\\kwzvote.qtn");  // the name as the host gives it
    EXPECT_EQ(relative.kind, EntryKind::File);

    const ResolvedName other = drives.resolve("C:\\DOOR\\USERFILE.DAT");
    EXPECT_EQ(other.hostDir, "C:\\DOOR");
    EXPECT_EQ(other.kind, EntryKind::File);
    // The first step up leads from BBS to the root of D: and the second stays there, after which
    // BBS\DATA is found again from the root.
    EXPECT_EQ(drives.resolve("..\\..\\BBS\\DATA\\KWZVOTE.QTN").hostPath, "D:\\BBS\\DATA\\kwzvote.qtn");
}

TEST_F(WindowsDriveMapTest, AMappedDriveOverridesTheHostsDrive) {
    // The target has forward slashes and one at its end, while the host path below has single
    // backslashes throughout.
    drives.mapDrive('C', "E:/NODES/");
    const ResolvedName log = drives.resolve("C:\\TWO\\LOG.TXT");
    EXPECT_EQ(log.hostPath, "E:\\NODES\\TWO\\LOG.TXT");
    EXPECT_EQ(log.kind, EntryKind::File);
    drives.mapDrive('F', "DATA");  // relative to the working directory
    EXPECT_EQ(drives.resolve("F:\\KWZVOTE.QTN").hostPath, "D:\\BBS\\DATA\\kwzvote.qtn");
}

// Once a directory has been met, a new name in it is formed from its leaf
// alone: the same full form and host path as the whole lookup gives the
// name, and none where the lookup finds no full form.
TEST_F(DriveMapTest, ANewNameInADirectoryMetBeforeIsFormedAsTheLookupFormsIt) {
    const std::string deep(120, 'D');
    (void)drives.resolve("DATA\\KWZVOTE.QTN");
    (void)drives.resolve("C:\\BBS\\DATA\\KWZVOTE.QTN");
    ASSERT_NE(drives.exactName("DATA\\KWZVOTE.QTN"), nullptr);
    ASSERT_NE(drives.exactName("C:\\BBS\\DATA\\KWZVOTE.QTN"), nullptr);
    const struct {
        const char* name;
        bool formed;
    } cases[] = {
        {"DATA\\KWZR7.RND", true},
        {"DATA\\kwzr7.mnu", true},
        {"DATA/KWZVANSR.1234", true},  // cut to its 8.3 form
        {"DATA\\ABCDEFGHIJ", true},
        {"C:\\BBS\\DATA\\KWZR8.RND", true},
        {"DATA\\KWZV12345.MNU", false},  // a second dot
        {"DATA\\", false},
        {"DATA\\..", false},
        {"DATA\\.", false},
        {"DATA\\KWZR*.RND", false},
        {"DATA\\A;B", false},
    };
    // Twice over, the second time backwards: more names than are kept, each
    // found again or formed again, but always its own.
    std::vector<std::string> asked;
    for (const auto& c : cases) asked.push_back(c.name);
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) asked.push_back(it->name);
    for (const std::string& askedName : asked) {
        const auto& c =
            *std::find_if(std::begin(cases), std::end(cases), [&](const auto& one) { return askedName == one.name; });
        SCOPED_TRACE(c.name);
        const ResolvedName* kept = drives.exactName(c.name);
        MemoryFileSystem fresh;
        fresh.makeDirectory("/BBS/DATA");
        DriveMap freshMap{fresh, "/BBS"};
        if (!c.formed) {
            EXPECT_EQ(kept, nullptr);
            EXPECT_THROW((void)freshMap.resolve(c.name), RunError);
            continue;
        }
        ASSERT_NE(kept, nullptr);
        const ResolvedName looked = freshMap.resolve(c.name);
        EXPECT_EQ(kept->fullForm, looked.fullForm);
        EXPECT_EQ(kept->hostDir, looked.hostDir);
        EXPECT_EQ(kept->hostName, looked.hostName);
        EXPECT_EQ(kept->hostPath, looked.hostPath);
    }
}

// The limit on the length of a full form holds for names formed from a kept directory too.
TEST(DriveMapLimits, ANameFormedInAKeptDirectoryKeepsTheLengthLimit) {
    MemoryFileSystem fs;
    std::string dosDir, hostDir;
    for (int part = 0; part < 13; ++part) {
        // The DOS and the host spelling grow side by side, 9 characters in each round.
        dosDir += "ABCDEFGH\\";
        hostDir += "/ABCDEFGH";
    }
    fs.makeDirectory(hostDir);  // "C:\\" and 13 parts of 9: 119 characters
    // The working directory is the host root, so the relative dosDir starts at the root of C: and
    // adds nothing else to the length.
    DriveMap drives{fs, "/"};
    (void)drives.resolve(dosDir + "A.B");
    ASSERT_NE(drives.exactName(dosDir + "A.B"), nullptr);
    // With its closing backslash the directory takes 3 + 117 = 120 characters, so a leaf of 9
    // reaches 129 and a leaf of 10 makes 130.
    EXPECT_NE(drives.exactName(dosDir + "ABCDEFG.H"), nullptr);   // 129
    EXPECT_EQ(drives.exactName(dosDir + "ABCDEFGH.I"), nullptr);  // 130
    EXPECT_THROW((void)drives.resolve(dosDir + "ABCDEFGH.I"), RunError);
}

}  // namespace
}  // namespace kwz
