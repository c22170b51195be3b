/*
 * Exercises WindowsFileSystem on real files in a scratch directory. The fixture builds a small
 * tree for each test, opened() collects the handles it gets, and TearDown closes them before the
 * tree is removed. Operations answer with errno values, 0 for success, either directly or in the
 * error field of a result, so the checks read the same as for another host; some go on to the code
 * that codeForHostError makes of them. Where the outcome depends on the platform, a test skips or
 * accepts both answers.
 */
#include "files/windows_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/host_error_map.h"
#include "files/overlay_file_system.h"
#include "support/process.h"

namespace kwz {
namespace {

namespace stdfs = std::filesystem;
using Handle = FileSystem::Handle;

// Under wine the files are a Linux host's: where it cannot give Windows'
// own answer, a test says so and skips.
bool underWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// A fresh directory per test, holding DATA\KWZVOTE.QTN ("questions").
class WindowsFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = test::makeScratchDirectory(stdfs::temp_directory_path());
        stdfs::create_directories(root / "DATA");
        put("DATA\\KWZVOTE.QTN", "questions");
    }
    // The order matters: Windows may refuse to remove a file that is still open, so the handles go
    // first, then the attributes, then the tree.
    void TearDown() override {
        for (Handle h : handles) (void)fs.close(h);  // a test may have closed some itself
        // Some tests leave a file read-only, which Windows will not delete; clearing the attribute
        // lets remove_all finish.
        for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
            ::SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        stdfs::remove_all(root);
    }

    std::string path(const std::string& relative) const { return root.string() + "\\" + relative; }
    // Writes through the standard library, not through the class under test, and replaces what the
    // file held. Binary mode keeps line ends from being translated.
    void put(const std::string& relative, const std::string& bytes) const {
        std::ofstream(path(relative), std::ios::binary) << bytes;
    }
    // Uses EXPECT, because ASSERT cannot be used in a function that returns a value. A failed open
    // is therefore reported here and the test goes on.
    Handle opened(const std::string& relative, OpenAccess access, bool create = false) {
        auto result = fs.open(path(relative), access, create);
        EXPECT_EQ(result.error, 0) << relative;
        handles.push_back(result.value);
        return result.value;
    }
    // The result is cut to the number of bytes really read, so a read that meets the end of the
    // file gives a shorter string, and one that starts past it an empty string with no error.
    std::string read(Handle h, std::uint64_t offset, std::size_t count) {
        std::string bytes(count, '?');
        auto got = fs.readAt(h, offset, {reinterpret_cast<std::uint8_t*>(bytes.data()), count});
        EXPECT_EQ(got.error, 0);
        bytes.resize(got.value);
        return bytes;
    }
    // Only the error comes back; a test that cares how much was stored has to read it again.
    int write(Handle h, std::uint64_t offset, const std::string& bytes) {
        return fs.writeAt(h, offset, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}).error;
    }

    WindowsFileSystem fs;
    stdfs::path root;
    std::vector<Handle> handles;
};

TEST_F(WindowsFileSystemTest, ReadsWritesAndTruncatesAtOffsetsWithoutAFilePointer) {
    const Handle h = opened("DATA\\KWZVOTE.QTN", OpenAccess::ReadWrite);
    EXPECT_EQ(write(h, 12, "XY"), 0);  // past the end: the gap reads as zero bytes
    // 9 bytes of text, 3 of gap and 2 written make 14. The length is given because the string
    // would otherwise end at the first zero byte.
    EXPECT_EQ(read(h, 0, 100), std::string("questions\0\0\0XY", 14));
    EXPECT_EQ(read(h, 3, 3), "sti");
    EXPECT_EQ(fs.truncate(h, 4), 0);
    EXPECT_EQ(fs.length(h).value, 4u);
    // Only "ques" is left after the cut, so 10 bytes asked for at offset 2 give 2, and offset 9
    // now lies past the end.
    EXPECT_EQ(read(h, 2, 10), "es");
    EXPECT_EQ(read(h, 9, 10), "");
    EXPECT_EQ(fs.sync(h), 0);
}

TEST_F(WindowsFileSystemTest, OpenCreatesOnlyWhenAskedAndNeverTruncates) {
    EXPECT_EQ(fs.open(path("DATA\\NEW.DAT"), OpenAccess::Write, false).error, ENOENT);
    const Handle h = opened("DATA\\NEW.DAT", OpenAccess::Write, true);
    EXPECT_EQ(fs.length(h).value, 0u);
    // The create flag is set on a file that exists: its 9 bytes must survive the open.
    const Handle again = opened("DATA\\KWZVOTE.QTN", OpenAccess::Write, true);
    EXPECT_EQ(fs.length(again).value, 9u);
    // A directory has an answer of its own, distinct from the EACCES of a file that may not be
    // opened.
    EXPECT_EQ(fs.open(path("DATA"), OpenAccess::Read, false).error, EISDIR);
}

TEST_F(WindowsFileSystemTest, AReplaceOverAFileHeldOpenPutsTheNewOneInPlaceOrChangesNothing) {
    put("DATA\\KWZVOTE.TMP", "compacted");
    // The door holds the question file open on another node meanwhile.
    const Handle reader = opened("DATA\\KWZVOTE.QTN", OpenAccess::Read);
    // The result is kept, not checked at once, because both 0 and EACCES are right here. What must
    // hold is that the result and the state of the two files agree.
    const int replaced = fs.replace(path("DATA\\KWZVOTE.TMP"), path("DATA\\KWZVOTE.QTN"));
    EXPECT_EQ(read(reader, 0, 100), "questions");  // the reader keeps the file it opened
    const Handle fresh = opened("DATA\\KWZVOTE.QTN", OpenAccess::Read);
    if (replaced == 0) {
        EXPECT_EQ(read(fresh, 0, 100), "compacted");
        EXPECT_EQ(fs.stat(path("DATA\\KWZVOTE.TMP")).value, EntryKind::Missing);
    } else {
        // Windows without POSIX rename semantics (and wine) refuses while
        // the file is open: then both files are as they were.
        EXPECT_EQ(replaced, EACCES);
        EXPECT_EQ(read(fresh, 0, 100), "questions");
        EXPECT_EQ(fs.stat(path("DATA\\KWZVOTE.TMP")).value, EntryKind::File);
    }
    // Both holders must be gone before the second try. The list is cleared as well, so TearDown
    // does not close these handles again.
    EXPECT_EQ(fs.close(reader), 0);
    EXPECT_EQ(fs.close(fresh), 0);
    handles.clear();
    // If the first try succeeded, the source is gone and the second finds nothing to move; if it
    // was refused, nothing holds the target now and it must succeed.
    EXPECT_EQ(fs.replace(path("DATA\\KWZVOTE.TMP"), path("DATA\\KWZVOTE.QTN")), replaced == 0 ? ENOENT : 0);
    EXPECT_EQ(fs.stat(path("DATA\\KWZVOTE.TMP")).value, EntryKind::Missing);

    // A plain rename never replaces, open or not.
    put("DATA\\KWZR1.MNU", "one");
    EXPECT_EQ(fs.rename(path("DATA\\KWZR1.MNU"), path("DATA\\KWZVOTE.QTN")), EEXIST);
    EXPECT_EQ(fs.rename(path("DATA\\KWZR1.MNU"), path("DATA\\KWZR2.MNU")), 0);
    EXPECT_EQ(fs.stat(path("DATA\\KWZR2.MNU")).value, EntryKind::File);
}

TEST_F(WindowsFileSystemTest, ANameInAnotherCaseIsTheSameFileAndListsAsStored) {
    EXPECT_EQ(fs.stat(path("data\\kwzvote.qtn")).value, EntryKind::File);
    // Forward slashes are taken as separators too.
    const Handle h = opened("data/Kwzvote.Qtn", OpenAccess::Read);
    EXPECT_EQ(read(h, 0, 100), "questions");
    auto listing = fs.list(path("data"));
    ASSERT_EQ(listing.error, 0);
    ASSERT_EQ(listing.value.size(), 1u);
    // The directory was asked for in lower case, yet the entry comes back in its stored spelling.
    EXPECT_EQ(listing.value[0].name, "KWZVOTE.QTN");
    EXPECT_EQ(listing.value[0].kind, EntryKind::File);
    // A name in another case is taken, even for a rename.
    put("DATA\\OTHER.DAT", "o");
    EXPECT_EQ(fs.rename(path("DATA\\OTHER.DAT"), path("DATA\\kwzvote.qtn")), EEXIST);
}

TEST_F(WindowsFileSystemTest, AReadOnlyFileIsReadButNeitherWrittenNorDeleted) {
    ASSERT_TRUE(
        ::SetFileAttributesW(stdfs::path(path("DATA\\KWZVOTE.QTN")).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    const Handle h = opened("DATA\\KWZVOTE.QTN", OpenAccess::Read);
    EXPECT_EQ(read(h, 0, 4), "ques");
    // The skip stands after the read, so that half of the test runs under wine as well.
    if (underWine()) GTEST_SKIP() << "wine runs as the Linux user, who may write a read-only file";
    const int refused = fs.open(path("DATA\\KWZVOTE.QTN"), OpenAccess::Write, false).error;
    EXPECT_EQ(refused, EACCES);
    // The refusal carries through to the program's own code: EACCES while opening a record file
    // becomes 75.
    EXPECT_EQ(codeForHostError(refused, HostStep::OpenRecord), 75);
    EXPECT_EQ(fs.remove(path("DATA\\KWZVOTE.QTN")), EACCES);
}

TEST_F(WindowsFileSystemTest, AMissingDirectoryIsAMissingNameEverywhere) {
    EXPECT_EQ(fs.open(path("GONE\\KWZVOTE.QTN"), OpenAccess::Read, false).error, ENOENT);
    // Permission to create covers the file only; a missing directory on the way is not made.
    EXPECT_EQ(fs.open(path("GONE\\KWZVOTE.QTN"), OpenAccess::Write, true).error, ENOENT);
    // For stat a missing name is an answer and not a failure, so error stays 0 and the kind says
    // Missing. The other calls here report ENOENT.
    const auto status = fs.stat(path("GONE\\KWZVOTE.QTN"));
    EXPECT_EQ(status.error, 0);
    EXPECT_EQ(status.value, EntryKind::Missing);
    EXPECT_EQ(fs.list(path("GONE")).error, ENOENT);
    EXPECT_EQ(fs.remove(path("GONE\\KWZVOTE.QTN")), ENOENT);
    EXPECT_EQ(fs.rename(path("DATA\\KWZVOTE.QTN"), path("GONE\\KWZVOTE.QTN")), ENOENT);
    EXPECT_EQ(fs.syncDirectory(path("GONE")), ENOENT);
    EXPECT_EQ(fs.directoryStamp(path("GONE")).error, ENOENT);
    EXPECT_EQ(codeForHostError(ENOENT, HostStep::OpenTextRead), 53);
}

TEST_F(WindowsFileSystemTest, ASecondNameStopsWritesAndALinkNeverReplaces) {
    ASSERT_EQ(fs.link(path("DATA\\KWZVOTE.QTN"), path("DATA\\SECOND.QTN")), 0);
    EXPECT_EQ(fs.inspect(path("DATA\\SECOND.QTN")).value.links, 2u);
    // Two hard links are one file, so a write under this name would also change SECOND.QTN. The
    // open is refused with EMLINK instead.
    EXPECT_EQ(fs.open(path("DATA\\KWZVOTE.QTN"), OpenAccess::Write, false).error, EMLINK);
    // An open that may create finds it there, and looks at it as any other.
    EXPECT_EQ(fs.open(path("DATA\\KWZVOTE.QTN"), OpenAccess::ReadWrite, true).error, EMLINK);
    opened("DATA\\KWZVOTE.QTN", OpenAccess::Read);  // reading a file of two names is harmless
    put("DATA\\THIRD.QTN", "3");
    EXPECT_EQ(fs.link(path("DATA\\THIRD.QTN"), path("DATA\\SECOND.QTN")), EEXIST);
}

TEST_F(WindowsFileSystemTest, TheFactsOfAFileTellItApartFromAnother) {
    put("DATA\\KWZR1.RND", "1234");
    const auto one = fs.inspect(path("DATA\\KWZR1.RND"));
    const auto again = fs.inspect(path("data\\kwzr1.rnd"));
    const auto other = fs.inspect(path("DATA\\KWZVOTE.QTN"));
    ASSERT_EQ(one.error, 0);
    EXPECT_EQ(one.value.kind, EntryKind::File);
    EXPECT_FALSE(one.value.symbolicLink);
    EXPECT_EQ(one.value.size, 4u);
    EXPECT_EQ(one.value.links, 1u);
    // The inode identifies the file and not the spelling of its path: two spellings of one name
    // agree, two files differ.
    EXPECT_EQ(one.value.inode, again.value.inode);
    EXPECT_NE(one.value.inode, other.value.inode);
    EXPECT_EQ(fs.inspect(path("DATA\\NONE.DAT")).value.kind, EntryKind::Missing);
    EXPECT_EQ(fs.inspect(path("DATA")).value.kind, EntryKind::Directory);
}

TEST_F(WindowsFileSystemTest, ADirectoryLockIsHeldOnceUntilItsHandleCloses) {
    auto first = fs.lockDirectory(path("DATA"));
    ASSERT_EQ(first.error, 0);
    // The same directory in another case is the same lock, so a second request through this object
    // is refused.
    EXPECT_EQ(fs.lockDirectory(path("data")).error, EWOULDBLOCK);
    WindowsFileSystem otherRun;
    // A Windows mutex can be taken again by the thread that owns it, so another WindowsFileSystem
    // on this thread gets the lock. The mutex alone would thus not give the refusal above.
    EXPECT_EQ(otherRun.lockDirectory(path("DATA")).error, 0) << "a mutex is its owner thread's again";
    EXPECT_EQ(fs.close(first.value), 0);
    auto second = fs.lockDirectory(path("DATA"));
    EXPECT_EQ(second.error, 0);
    EXPECT_EQ(fs.close(second.value), 0);
    EXPECT_EQ(fs.lockDirectory(path("GONE")).error, ENOENT);
}

// The deepest stack the program builds, a dry run's overlay over the host,
// must still fit the stamp with the overlay's own word.
TEST_F(WindowsFileSystemTest, AnOverlayOverTheHostStillStampsDirectories) {
    OverlayFileSystem over{fs};
    auto stamp = over.directoryStamp(path("DATA"));
    ASSERT_EQ(stamp.error, 0);
    // Compared with the host's own count rather than a fixed number, so the check holds if the
    // host's stamp grows.
    EXPECT_EQ(stamp.value.words.size(), fs.directoryStamp(path("DATA")).value.words.size() + 1);
}

TEST_F(WindowsFileSystemTest, ADirectoryStampChangesWithItsEntries) {
    const auto before = fs.directoryStamp(path("DATA"));
    ASSERT_EQ(before.error, 0);
    EXPECT_EQ(fs.directoryStamp(path("DATA\\KWZVOTE.QTN")).error, ENOTDIR);
    ::Sleep(60);  // past the margin of the clock's ticks
    // Creating an entry is the change the stamp has to show; no existing file is touched.
    opened("DATA\\KWZR1.MNU", OpenAccess::Write, true);
    const auto after = fs.directoryStamp(path("DATA"));
    ASSERT_EQ(after.error, 0);
    EXPECT_FALSE(after.value.sameAs(before.value));
    EXPECT_EQ(fs.syncDirectory(path("DATA")), 0);
}

TEST_F(WindowsFileSystemTest, PermissionsAreTheUsersOwnAskedWithoutChangingAnything) {
    put("DATA\\KWZR1.MNU", "display");
    ASSERT_TRUE(::SetFileAttributesW(stdfs::path(path("DATA\\KWZR1.MNU")).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    const auto facts = [&](const std::string& relative) { return fs.inspect(path(relative)).value; };
    // Taken after the attribute is set, so that only the permission questions lie between these
    // facts and the ones read at the end.
    const auto questionsBefore = facts("DATA\\KWZVOTE.QTN");
    const auto displayBefore = facts("DATA\\KWZR1.MNU");
    const struct {
        const char* relative;
        bool read, write, moveOrRemove;
    } cases[] = {
        {"DATA\\KWZVOTE.QTN", true, true, true},
        {"data\\kwzvote.qtn", true, true, true},
        {"DATA", true, true, true},
        // Neither written, replaced nor deleted, whoever the user.
        {"DATA\\KWZR1.MNU", true, false, false},
    };
    for (const auto& c : cases) {
        const auto got = fs.permissions(path(c.relative));
        ASSERT_EQ(got.error, 0) << c.relative;
        EXPECT_EQ(got.value.read, c.read) << c.relative;
        EXPECT_EQ(got.value.write, c.write) << c.relative;
        EXPECT_EQ(got.value.moveOrRemove, c.moveOrRemove) << c.relative;
        EXPECT_TRUE(got.value.ownedByUser) << c.relative << ": this process made it";
    }
    EXPECT_EQ(fs.permissions(path("DATA\\MISSING")).error, ENOENT);
    EXPECT_EQ(fs.permissions(path("GONE\\KWZVOTE.QTN")).error, ENOENT);
    // A path that leads through a file counts as a missing name, ENOENT, not as ENOTDIR.
    EXPECT_EQ(fs.permissions(path("DATA\\KWZVOTE.QTN\\X")).error, ENOENT);
    // Asked by opens that neither read nor write: bytes, times and attributes stay.
    const auto questionsAfter = facts("DATA\\KWZVOTE.QTN");
    EXPECT_EQ(questionsAfter.modified, questionsBefore.modified);
    EXPECT_EQ(questionsAfter.size, questionsBefore.size);
    EXPECT_EQ(facts("DATA\\KWZR1.MNU").modified, displayBefore.modified);
    EXPECT_NE(::GetFileAttributesW(stdfs::path(path("DATA\\KWZR1.MNU")).wstring().c_str()) & FILE_ATTRIBUTE_READONLY,
              0u);
    EXPECT_EQ(test::readBytes(path("DATA\\KWZVOTE.QTN")), "questions");
}

TEST_F(WindowsFileSystemTest, ReadsAheadSeeTheFileTheRunOpensAndItsStampShowsAWrite) {
    put("DATA\\KWZVANSR.1", "votes");
    ::Sleep(60);  // past the margin of the clock's ticks
    const Handle run = opened("DATA\\KWZVANSR.1", OpenAccess::Read);
    // From here on this variable hides the fixture's opened(), so a further open in this test has
    // to come before it or call fs.open.
    const auto opened = fs.fileStamp(run);
    ASSERT_EQ(opened.error, 0);
    EXPECT_TRUE(opened.value.settled);

    AheadReads& reads = *fs.aheadReads();
    const auto ahead = reads.open(path("data\\kwzvansr.1"));
    ASSERT_EQ(ahead.error, 0);
    std::string bytes(16, '?');
    // 16 bytes are asked for at offset 1 of a 5-byte file, so 4 come back and the rest of the
    // buffer keeps its question marks.
    const auto got = reads.readAt(ahead.value, 1, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(bytes.substr(0, got.value), "otes");
    const auto early = reads.stamp(ahead.value);
    ASSERT_EQ(early.error, 0);
    EXPECT_TRUE(early.value.sameAs(opened.value)) << "the same file, nothing written since";

    // A caller changes a vote on another node, the file keeping its length.
    put("DATA\\KWZVANSR.1", "VOTES");
    // The size is still 5, so the stamp has to tell the write by something other than the length.
    // The run's own handle must see the change too.
    const auto written = reads.stamp(ahead.value);
    EXPECT_FALSE(written.value.sameAs(early.value));
    EXPECT_FALSE(fs.fileStamp(run).value.sameAs(opened.value));
    // This handle came from reads and is not in the fixture's list, so the test closes it itself,
    // before the tree is removed.
    reads.close(ahead.value);

    EXPECT_NE(reads.open(path("DATA")).error, 0);
    EXPECT_EQ(reads.open(path("DATA\\KWZVANSR.9")).error, ENOENT);
    EXPECT_EQ(reads.stamp(0).error, EBADF);
    EXPECT_EQ(fs.fileStamp(0).error, EBADF);
}

}  // namespace
}  // namespace kwz
