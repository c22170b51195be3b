#include "files/directory_index.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/run_error.h"
#include "testing/listing_counter.h"
#include "testing/memory_file_system.h"

namespace kwz {
namespace {

using test::ListingCounter;

constexpr AbsenceCheck kBothChecks[] = {AbsenceCheck::Listed, AbsenceCheck::OwnChanges};

std::string checkName(AbsenceCheck check) { return check == AbsenceCheck::Listed ? "listed" : "own changes"; }

constexpr const char* kDir = "/BBS/DATA";

// The board's DATA directory and its index, asked as the drive map asks:
// for a name whose own spelling a stat has just found missing.
struct Board {
    Board() {
        disk.writeFile("/BBS/DATA/KWZVOTE.QTN", "q");
        disk.writeFile("/BBS/DATA/userfile.dat", "u");
    }

    FoundEntry lookUp(const std::string& part, AbsenceCheck check = AbsenceCheck::Listed) {
        return index.lookUp(kDir, part, "DATA\\" + part, check);
    }

    // The run's own changes, made through the index.
    int create(const std::string& hostName) {
        return index.changeEntries({{kDir, hostName, EntryKind::File}}, [&] {
            auto opened = fs.open(std::string(kDir) + "/" + hostName, OpenAccess::Write, true);
            return opened.ok() ? fs.close(opened.value) : opened.error;
        });
    }
    int remove(const std::string& hostName) {
        return index.changeEntries({{kDir, hostName, EntryKind::Missing}},
                                   [&] { return fs.remove(std::string(kDir) + "/" + hostName); });
    }

    MemoryFileSystem disk;  // what another process changes goes straight here
    ListingCounter fs{disk};
    DirectoryIndex index{fs};
};

TEST(DirectoryIndexTest, OneListingAnswersEveryLookupWhileTheStampStands) {
    Board board;
    EXPECT_EQ(board.lookUp("KWZR1.RND").kind, EntryKind::Missing);
    // Enough lookups that the entries are also searched by name, not only through the listing.
    for (int round = 0; round < 3; ++round) {
        for (AbsenceCheck check : kBothChecks) {
            SCOPED_TRACE(checkName(check) + ", round " + std::to_string(round));
            FoundEntry missing = board.lookUp("KWZR2.RND", check);
            EXPECT_EQ(missing.kind, EntryKind::Missing);
            EXPECT_EQ(missing.hostName, "KWZR2.RND");
            // The stamp it was checked against, for a change that follows at once.
            ASSERT_TRUE(missing.absenceStamp.has_value());
            EXPECT_TRUE(missing.absenceStamp->sameAs(board.disk.directoryStamp(kDir).value));

            FoundEntry variant = board.lookUp("USERFILE.DAT", check);
            EXPECT_EQ(variant.hostName, "userfile.dat");
            EXPECT_EQ(variant.kind, EntryKind::File);
        }
    }
    EXPECT_EQ(board.fs.listings, 1);
}

// An absence is answered from the index alone (no listing, the stamp the
// only host call) for a name held in no case, in the listing as searched
// at first and in the map by name it is kept in later.
TEST(DirectoryIndexTest, AnAbsenceInEverySpellingIsAnsweredOnlyForANameHeldInNoCase) {
    struct Case {
        const char* part;
        bool absent;
    };
    const Case cases[] = {
        {"KWZR1.RND", true},    {"USERFILE.DAT", false},  // held as userfile.dat
        {"KWZVOTE.QTN", false},                           // held in its own spelling
        {"KWZVOTE.QT", true},                             // a prefix of one held
        {"KWZVOTE.QTNX", true},                           // one held is a prefix of it
    };
    Board board;
    EXPECT_EQ(board.lookUp("KWZR9.RND").kind, EntryKind::Missing);
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.part) + ", round " + std::to_string(round));
            auto stamp = board.index.absentInEverySpelling(kDir, c.part, AbsenceCheck::OwnChanges);
            EXPECT_EQ(stamp.has_value(), c.absent);
            if (stamp) {
                EXPECT_TRUE(stamp->sameAs(board.disk.directoryStamp(kDir).value));
            }
        }
    }
    EXPECT_EQ(board.fs.listings, 1);
}

// Lookups that go from one directory to another each answer from that
// directory's own index, and an index forgotten is listed anew at the next
// lookup, even in the directory asked for last.
TEST(DirectoryIndexTest, EachDirectoryAnswersFromItsOwnIndexUntilItIsForgotten) {
    Board board;
    board.disk.writeFile("/BBS/MENUS/kwzv1.mnu", "m");
    auto inMenus = [&](const std::string& part) {
        return board.index.lookUp("/BBS/MENUS", part, part, AbsenceCheck::Listed);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(board.lookUp("USERFILE.DAT").hostName, "userfile.dat");
        EXPECT_EQ(inMenus("KWZV1.MNU").hostName, "kwzv1.mnu");
        EXPECT_EQ(inMenus("USERFILE.DAT").kind, EntryKind::Missing);
        EXPECT_EQ(board.lookUp("KWZV1.MNU").kind, EntryKind::Missing);
    }
    EXPECT_EQ(board.fs.listings, 2);
    board.index.forget(kDir);
    EXPECT_EQ(board.lookUp("KWZR1.RND").kind, EntryKind::Missing);
    EXPECT_EQ(board.fs.listings, 3);
    EXPECT_EQ(board.lookUp("KWZR1.RND").kind, EntryKind::Missing);
    EXPECT_EQ(board.fs.listings, 3);
}

struct OtherProcessCase {
    std::string what;
    std::function<void(MemoryFileSystem&)> act;  // straight on the host, unseen by the index
    std::string part;                            // then looked up
    std::string hostName;                        // found under this name
    EntryKind kind;
};

TEST(DirectoryIndexTest, AChangedStampTakesAFreshListing) {
    const OtherProcessCase cases[] = {
        {"an unrelated file made", [](MemoryFileSystem& d) { d.writeFile("/BBS/DATA/KWZVANSR.1", ""); }, "KWZR1.RND",
         "KWZR1.RND", EntryKind::Missing},
        {"the name made in another case", [](MemoryFileSystem& d) { d.writeFile("/BBS/DATA/kwzr1.rnd", "r"); },
         "KWZR1.RND", "kwzr1.rnd", EntryKind::File},
        {"the variant renamed to another case",
         [](MemoryFileSystem& d) { EXPECT_EQ(d.rename("/BBS/DATA/userfile.dat", "/BBS/DATA/UserFile.Dat"), 0); },
         "USERFILE.DAT", "UserFile.Dat", EntryKind::File},
        {"the variant removed", [](MemoryFileSystem& d) { EXPECT_EQ(d.remove("/BBS/DATA/userfile.dat"), 0); },
         "USERFILE.DAT", "USERFILE.DAT", EntryKind::Missing},
    };
    for (const auto& c : cases) {
        for (AbsenceCheck check : kBothChecks) {
            SCOPED_TRACE(c.what + ", " + checkName(check));
            Board board;
            EXPECT_EQ(board.lookUp("KWZR1.RND", check).kind, EntryKind::Missing);
            c.act(board.disk);
            FoundEntry found = board.lookUp(c.part, check);
            EXPECT_EQ(found.hostName, c.hostName);
            EXPECT_EQ(found.kind, c.kind);
            EXPECT_EQ(board.fs.listings, 2);
        }
    }
}

// The run's own change keeps the index in step: an open that creates needs
// no listing after it, an answer that rests on a listing does.
TEST(DirectoryIndexTest, TheRunsOwnChangesAreFollowedWithoutAListingForCreatingOpensOnly) {
    Board board;
    EXPECT_EQ(board.lookUp("KWZR1.RND").kind, EntryKind::Missing);
    ASSERT_EQ(board.create("KWZR1.RND"), 0);
    ASSERT_EQ(board.remove("userfile.dat"), 0);
    EXPECT_EQ(board.lookUp("KWZR2.RND", AbsenceCheck::OwnChanges).kind, EntryKind::Missing);
    EXPECT_EQ(board.lookUp("USERFILE.DAT", AbsenceCheck::OwnChanges).kind, EntryKind::Missing);
    EXPECT_EQ(board.fs.listings, 1);
    EXPECT_EQ(board.lookUp("KWZR2.RND", AbsenceCheck::Listed).kind, EntryKind::Missing);
    EXPECT_EQ(board.fs.listings, 2);
}

TEST(DirectoryIndexTest, AChangeAnotherProcessMadeBeforeTheRunsOwnDropsTheIndex) {
    Board board;
    EXPECT_EQ(board.lookUp("KWZR1.RND").kind, EntryKind::Missing);
    board.disk.writeFile("/BBS/DATA/kwzr2.rnd", "another node's");
    ASSERT_EQ(board.create("KWZR1.RND"), 0);
    EXPECT_EQ(board.lookUp("KWZR2.RND", AbsenceCheck::OwnChanges).hostName, "kwzr2.rnd");
    EXPECT_EQ(board.fs.listings, 2);
}

TEST(DirectoryIndexTest, AGoneDirectoryEndsTheLookupAndANewOneIsListedForWhatItHolds) {
    for (AbsenceCheck check : kBothChecks) {
        SCOPED_TRACE(checkName(check));
        Board board;
        EXPECT_EQ(board.lookUp("KWZR1.RND", check).kind, EntryKind::Missing);
        ASSERT_EQ(board.disk.rename(kDir, "/BBS/OLD"), 0);  // another process
        try {
            board.lookUp("KWZR1.RND", check);
            ADD_FAILURE() << "an absence was believed in a directory that is gone";
        } catch (const RunError& error) {
            EXPECT_EQ(error.code(), 76);
            EXPECT_EQ(error.hostPath(), kDir);
            EXPECT_EQ(error.dosName(), "DATA\\KWZR1.RND");
        }
        // A new directory of that name is listed for what it holds.
        board.disk.writeFile("/BBS/DATA/Kwzr1.Rnd", "r");
        EXPECT_EQ(board.lookUp("KWZR1.RND", check).hostName, "Kwzr1.Rnd");
    }
}

// Two entries that are the same DOS name: the smaller one stands for it.
// The run removing one spelling leaves the other standing, however the
// entries are kept (a fresh listing is searched through, a busy one by name).
TEST(DirectoryIndexTest, ANameInTwoSpellingsStandsUntilBothHaveGone) {
    for (int earlierSearches : {0, 5}) {
        SCOPED_TRACE(std::to_string(earlierSearches) + " earlier searches");
        Board board;
        board.disk.writeFile("/BBS/DATA/kwzvuser.DAT", "a");
        board.disk.writeFile("/BBS/DATA/KwzvUser.dat", "b");
        for (int n = 0; n < earlierSearches; ++n) board.lookUp("KWZR1.RND");
        EXPECT_EQ(board.lookUp("KWZVUSER.DAT").hostName, "KwzvUser.dat");

        ASSERT_EQ(board.remove("kwzvuser.DAT"), 0);
        EXPECT_EQ(board.lookUp("KWZVUSER.DAT", AbsenceCheck::OwnChanges).hostName, "KwzvUser.dat");
        ASSERT_EQ(board.remove("KwzvUser.dat"), 0);
        EXPECT_EQ(board.lookUp("KWZVUSER.DAT", AbsenceCheck::OwnChanges).kind, EntryKind::Missing);
        EXPECT_EQ(board.fs.listings, 1);
    }
}

// Whether a directory folds case is asked of the host once, by a spelling
// it does not list; a host that cannot tell is asked again later.
TEST(DirectoryIndexTest, WhetherADirectoryFoldsCaseIsLearnedOnceFromASpellingTheDirectoryDoesNotList) {
    for (const NameCase names : {NameCase::Sensitive, NameCase::Folding}) {
        const bool folds = names == NameCase::Folding;
        SCOPED_TRACE(folds ? "folding" : "sensitive");
        MemoryFileSystem fs(names);
        fs.writeFile("/d/KWZVOTE.QTN", "q");
        fs.writeFile("/d/kwzvote.tmp", "t");
        if (!folds) fs.writeFile("/d/kwzvote.qtn", "other");  // the first spelling to try is listed
        DirectoryIndex index(fs);
        fs.injectFault({FsOp::Stat, "", EIO, 0, 1});
        EXPECT_EQ(index.foldsCase("/d", "KWZVOTE.QTN", AbsenceCheck::Listed), std::nullopt);
        EXPECT_EQ(index.foldsCase("/d", "KWZVOTE.QTN", AbsenceCheck::Listed), folds);
        fs.injectFault({FsOp::Stat, "", EIO, 0, -1});
        EXPECT_EQ(index.foldsCase("/d", "KWZVOTE.QTN", AbsenceCheck::Listed), folds) << "asked again";
        fs.clearFaults();
        // A name gone meanwhile proves nothing.
        DirectoryIndex fresh(fs);
        EXPECT_EQ(fresh.foldsCase("/d", "GONE.DAT", AbsenceCheck::Listed), std::nullopt);
    }
}

}  // namespace
}  // namespace kwz
