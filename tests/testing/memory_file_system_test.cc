/*
 * Holds an in-memory file system to the behaviour its callers rely on: errno results, handles,
 * symbolic links, name case, ownership, directory stamps, injected faults and simulated crashes.
 * Tests on the fixture start from one small tree, while the table-driven ones that change things
 * build a new MemoryFileSystem per case, so one case cannot disturb the next. Calls under test go
 * through handles and return codes; setup helpers such as writeFile and readFile place and look at
 * bytes directly by path. In the crash tests the order matters: a stop or a power loss comes
 * first, then restart, and only then can files be opened again.
 */
#include "testing/memory_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace kwz {
namespace {

using Handle = FileSystem::Handle;

// A failed open is reported with its path but does not stop the test, since EXPECT_EQ goes on and
// the value is returned regardless. Without the create argument a missing file counts as a failure
// instead of being made.
Handle openOrFail(FileSystem& fs, const std::string& path, OpenAccess access, bool create = false) {
    auto opened = fs.open(path, access, create);
    EXPECT_EQ(opened.error, 0) << path;
    return opened.value;
}

// Passes the characters on as bytes without copying them. The count comes from the view, so zero
// bytes inside the text are written too. The whole result is returned because callers check short
// counts as well as errors.
HostResult<std::size_t> writeText(FileSystem& fs, Handle h, std::uint64_t offset, std::string_view text) {
    return fs.writeAt(h, offset, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The buffer starts as question marks, so bytes a read claims but never stored would show up in
// the comparison. It is then cut to the reported count: asking for 100 bytes at offset 5 of
// "questions" returns "ions".
std::string readText(FileSystem& fs, Handle h, std::uint64_t offset, std::size_t count) {
    std::string buffer(count, '?');
    auto read = fs.readAt(h, offset, {reinterpret_cast<std::uint8_t*>(buffer.data()), count});
    EXPECT_EQ(read.error, 0);
    buffer.resize(read.value);
    return buffer;
}

// A small tree: /board/DATA/KWZVOTE.QTN ("questions") and an empty /board/MENUS.
class MemoryFileSystemTest : public ::testing::Test {
protected:
    // Later tests count on these nine bytes: the length checks expect 9, and the space limit of 12
    // leaves room for exactly three more. Changing the text means changing those numbers too.
    MemoryFileSystemTest() {
        fs.writeFile("/board/DATA/KWZVOTE.QTN", "questions");
        fs.makeDirectory("/board/MENUS");
    }
    // GoogleTest constructs the fixture anew for each test, so faults, limits, clocks and open
    // handles set here never carry over to another test.
    MemoryFileSystem fs;
};

// The tree has no /a at first, so writing /a/b/c.txt must make both directories. Doubled slashes
// and "." components are dropped when a path is looked up.
TEST_F(MemoryFileSystemTest, SetupHelpersMakeParentsAndShowEveryFile) {
    fs.writeFile("/a/b/c.txt", "abc");
    EXPECT_EQ(fs.readFile("/a/b/c.txt"), "abc");
    EXPECT_TRUE(fs.exists("/a/b"));
    EXPECT_FALSE(fs.exists("/a/b/d.txt"));
    EXPECT_EQ(fs.readFile("/a/b"), std::nullopt);  // a directory holds no bytes
    EXPECT_EQ(fs.readFile("//board/./DATA/KWZVOTE.QTN"), "questions");
    std::map<std::string, std::string> expected{{"/a/b/c.txt", "abc"}, {"/board/DATA/KWZVOTE.QTN", "questions"}};
    // The whole map is compared, so an unexpected extra file fails as well. Directories do not
    // appear in it: neither /a/b nor the empty /board/MENUS is listed.
    EXPECT_EQ(fs.files(), expected);
}

TEST_F(MemoryFileSystemTest, ReadsAndWritesAtOffsets) {
    Handle h = openOrFail(fs, "/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite);
    EXPECT_EQ(readText(fs, h, 0, 4), "ques");
    EXPECT_EQ(readText(fs, h, 5, 100), "ions");  // short at the end
    // Offset 9 is exactly the end and 1000 lies far beyond it. Both are reads of nothing with no
    // error, since readText also expects error 0.
    EXPECT_EQ(readText(fs, h, 9, 4), "");
    EXPECT_EQ(readText(fs, h, 1000, 4), "");

    auto written = writeText(fs, h, 12, "XY");  // past the end: the gap reads as zero bytes
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(written.value, 2u);
    // The write starts at 12 and adds 2 bytes, giving 14, of which bytes 9 to 11 are the gap.
    EXPECT_EQ(fs.length(h).value, 14u);
    // The length is given explicitly because a string built from the literal alone would end at
    // the first zero byte and compare only "questions".
    EXPECT_EQ(fs.readFile("/board/DATA/KWZVOTE.QTN"), std::string("questions\0\0\0XY", 14));

    // An overwrite replaces only the bytes it covers. The file now begins "Questions", which is
    // why cutting it to 3 bytes leaves "Que".
    EXPECT_TRUE(writeText(fs, h, 0, "Q").ok());
    EXPECT_EQ(fs.truncate(h, 3), 0);
    EXPECT_EQ(fs.readFile("/board/DATA/KWZVOTE.QTN"), "Que");
    // Truncating to more than the current length extends the file, and the two added bytes read as
    // zeros.
    EXPECT_EQ(fs.truncate(h, 5), 0);
    EXPECT_EQ(fs.readFile("/board/DATA/KWZVOTE.QTN"), std::string("Que\0\0", 5));
    EXPECT_EQ(fs.close(h), 0);
    // The first close ended the handle, so using the number again is refused instead of being
    // quietly accepted.
    EXPECT_EQ(fs.close(h), EBADF);
}

TEST_F(MemoryFileSystemTest, OpenCreatesOnlyWhenAskedAndNeverTruncates) {
    EXPECT_EQ(fs.open("/board/DATA/NEW.DAT", OpenAccess::ReadWrite, false).error, ENOENT);
    EXPECT_FALSE(fs.exists("/board/DATA/NEW.DAT"));

    // Creation works with write-only access too, and the length can be asked through such a handle
    // although reading through it is refused elsewhere.
    Handle created = openOrFail(fs, "/board/DATA/NEW.DAT", OpenAccess::Write, true);
    EXPECT_EQ(fs.readFile("/board/DATA/NEW.DAT"), "");
    EXPECT_EQ(fs.length(created).value, 0u);

    // The create flag only matters for a missing file. Here the file exists, so all nine bytes
    // must still be there after the open.
    Handle existing = openOrFail(fs, "/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite, true);
    EXPECT_EQ(fs.length(existing).value, 9u);
}

// Each case runs one call against the fixture's tree and expects one errno.
struct ErrorCase {
    const char* name;
    // Returns the errno of the one call being judged. Steps that only prepare the case, such as
    // making a target for a rename, happen inside it first.
    std::function<int(MemoryFileSystem&)> call;
    int expected;
};

TEST_F(MemoryFileSystemTest, ErrorsAreThoseLinuxGives) {
    const std::string file = "/board/DATA/KWZVOTE.QTN";
    // Builds the call for an open case. The inner lambda copies path and create because it runs
    // later, in the loop below, when the parameters of the outer one no longer exist.
    auto openError = [](const std::string& path, bool create) {
        return [=](MemoryFileSystem& f) { return f.open(path, OpenAccess::ReadWrite, create).error; };
    };
    std::vector<ErrorCase> cases{
        {"open a missing file", openError("/board/DATA/NONE", false), ENOENT},
        {"create in a missing directory", openError("/board/NODIR/NEW", true), ENOENT},
        {"create below a file", openError(file + "/NEW", true), ENOTDIR},
        {"open a directory", openError("/board/DATA", false), EISDIR},
        {"open the root", openError("/", false), EISDIR},
        {"remove a missing file", [](MemoryFileSystem& f) { return f.remove("/board/DATA/NONE"); }, ENOENT},
        {"remove in a missing directory", [](MemoryFileSystem& f) { return f.remove("/nodir/x"); }, ENOENT},
        {"remove a directory", [](MemoryFileSystem& f) { return f.remove("/board/MENUS"); }, EISDIR},
        {"rename a missing file", [](MemoryFileSystem& f) { return f.rename("/board/DATA/NONE", "/board/DATA/X"); },
         ENOENT},
        {"rename onto a file",
         [&](MemoryFileSystem& f) {
             // The target must exist before the rename for EEXIST to be the answer. Unlike
             // rename(2), rename here never overwrites; replace is the call that does.
             f.writeFile("/board/DATA/X", "");
             return f.rename(file, "/board/DATA/X");
         },
         EEXIST},
        {"rename onto itself", [&](MemoryFileSystem& f) { return f.rename(file, file); }, EEXIST},
        {"rename onto a directory", [&](MemoryFileSystem& f) { return f.rename(file, "/board/MENUS"); }, EEXIST},
        {"rename into a missing directory", [&](MemoryFileSystem& f) { return f.rename(file, "/board/NODIR/X"); },
         ENOENT},
        {"rename a directory into itself", [](MemoryFileSystem& f) { return f.rename("/board", "/board/MENUS/B"); },
         EINVAL},
        {"replace a missing file", [](MemoryFileSystem& f) { return f.replace("/board/DATA/NONE", "/board/DATA/X"); },
         ENOENT},
        {"replace a directory with a file", [&](MemoryFileSystem& f) { return f.replace(file, "/board/MENUS"); },
         EISDIR},
        {"link a missing file", [](MemoryFileSystem& f) { return f.link("/board/DATA/NONE", "/board/DATA/X"); },
         ENOENT},
        {"link onto a file", [&](MemoryFileSystem& f) { return f.link(file, file); }, EEXIST},
        {"link a directory", [](MemoryFileSystem& f) { return f.link("/board/MENUS", "/board/M2"); }, EPERM},
        {"list a missing directory", [](MemoryFileSystem& f) { return f.list("/board/NODIR").error; }, ENOENT},
        {"list a file", [&](MemoryFileSystem& f) { return f.list(file).error; }, ENOTDIR},
        {"sync a missing directory", [](MemoryFileSystem& f) { return f.syncDirectory("/board/NODIR"); }, ENOENT},
        {"read a write-only handle",
         [&](MemoryFileSystem& f) {
             // The byte only gives the read somewhere to put its result. The handle itself is
             // valid, so EBADF here comes from its write-only access.
             std::uint8_t byte;
             return f.readAt(f.open(file, OpenAccess::Write, false).value, 0, {&byte, 1}).error;
         },
         EBADF},
        {"write a read-only handle",
         [&](MemoryFileSystem& f) { return writeText(f, f.open(file, OpenAccess::Read, false).value, 0, "x").error; },
         EBADF},
        {"truncate a read-only handle",
         [&](MemoryFileSystem& f) { return f.truncate(f.open(file, OpenAccess::Read, false).value, 0); }, EINVAL},
        {"length of an unknown handle", [](MemoryFileSystem& f) { return f.length(12345).error; }, EBADF},
        {"sync an unknown handle", [](MemoryFileSystem& f) { return f.sync(12345); }, EBADF},
    };
    for (const auto& c : cases) {
        // The cases run on this new tree, not on the fixture's, because some of them add files
        // before the failing call.
        MemoryFileSystem f;
        f.writeFile(file, "questions");
        f.makeDirectory("/board/MENUS");
        EXPECT_EQ(c.call(f), c.expected) << c.name;
        // An error must also leave the file as it was. This catches, for example, a refused
        // truncate that still emptied it, or a rename onto itself that lost the file.
        EXPECT_EQ(f.readFile(file), "questions") << c.name;
    }
}

TEST_F(MemoryFileSystemTest, StatTellsKindsAndMissingIsNoError) {
    struct Case {
        const char* path;
        EntryKind kind;
    };
    // The last path goes below a plain file. An open there fails with ENOTDIR, while stat simply
    // answers Missing with error 0, just as it does for a missing parent directory.
    for (auto [path, kind] :
         {Case{"/board/DATA/KWZVOTE.QTN", EntryKind::File}, Case{"/board/MENUS", EntryKind::Directory},
          Case{"/", EntryKind::Directory}, Case{"/board/DATA/NONE", EntryKind::Missing},
          Case{"/nodir/NONE", EntryKind::Missing}, Case{"/board/DATA/KWZVOTE.QTN/x", EntryKind::Missing}}) {
        auto result = fs.stat(path);
        EXPECT_EQ(result.error, 0) << path;
        EXPECT_EQ(result.value, kind) << path;
    }
}

// As a host treats them: a linked directory is walked through, a linked
// file is never opened, and inspect sees the link itself.
TEST_F(MemoryFileSystemTest, SymbolicLinksAreFollowedInDirectoriesButNeverOpened) {
    // The links cover four situations: a directory, a file, a target that does not exist, and two
    // links that point at each other.
    fs.makeSymbolicLink("/linked", "/board");
    fs.makeSymbolicLink("/board/MENUS/QTN", "/board/DATA/KWZVOTE.QTN");
    fs.makeSymbolicLink("/board/MENUS/NOWHERE", "/board/NONE");
    fs.makeSymbolicLink("/loop/a", "/loop/b");
    fs.makeSymbolicLink("/loop/b", "/loop/a");

    // The link is in the middle of the path here, so it is followed. Only a link as the last
    // component makes an open fail with ELOOP.
    const Handle h = openOrFail(fs, "/linked/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite);
    EXPECT_EQ(readText(fs, h, 0, 9), "questions");
    EXPECT_EQ(fs.close(h), 0);
    EXPECT_EQ(fs.open("/board/MENUS/QTN", OpenAccess::Read, false).error, ELOOP);
    EXPECT_EQ(fs.open("/board/MENUS/NOWHERE", OpenAccess::Write, true).error, ELOOP);
    EXPECT_FALSE(fs.exists("/board/NONE")) << "a create through a link made its target";
    // Unlike open, stat follows a link in the last component and reports the kind of its target. A
    // loop has no target to reach, so it is Missing and not an error.
    EXPECT_EQ(fs.stat("/board/MENUS/QTN").value, EntryKind::File);
    EXPECT_EQ(fs.stat("/loop/a").value, EntryKind::Missing);
    // The two entries are QTN and NOWHERE. A link whose target is missing is still an entry of its
    // directory.
    EXPECT_EQ(fs.list("/linked/MENUS").value.size(), 2u);

    const auto link = fs.inspect("/board/MENUS/QTN").value;
    EXPECT_TRUE(link.symbolicLink);
    EXPECT_EQ(link.kind, EntryKind::File);
    // A link has an inode number of its own, so comparing inodes does not confuse it with the file
    // it leads to.
    EXPECT_NE(link.inode, fs.inspect("/board/DATA/KWZVOTE.QTN").value.inode);
    EXPECT_EQ(fs.inspect("/board/MENUS/NOWHERE").value.kind, EntryKind::Missing);
    // The symbolicLink flag describes the last component only. Passing through /linked on the way
    // does not set it.
    EXPECT_FALSE(fs.inspect("/linked/DATA/KWZVOTE.QTN").value.symbolicLink);

    EXPECT_EQ(fs.remove("/board/MENUS/QTN"), 0);
    EXPECT_EQ(fs.readFile("/board/DATA/KWZVOTE.QTN"), "questions") << "removing the link reached its target";
}

TEST_F(MemoryFileSystemTest, ListGivesNamesWithKinds) {
    fs.writeFile("/board/DATA/b", "");
    auto listed = fs.list("/board/DATA").value;
    EXPECT_TRUE(fs.list("/board/MENUS").value.empty());
    auto root = fs.list("/board").value;
    ASSERT_EQ(listed.size(), 2u);
    // Entries come sorted by byte value, which puts upper case before lower case. KWZVOTE.QTN
    // therefore precedes b although b was added last.
    EXPECT_EQ(listed[0].name, "KWZVOTE.QTN");
    EXPECT_EQ(listed[0].kind, EntryKind::File);
    EXPECT_EQ(listed[1].name, "b");
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].name, "DATA");
    EXPECT_EQ(root[0].kind, EntryKind::Directory);
}

TEST_F(MemoryFileSystemTest, RenameMovesAndReplaceOverwrites) {
    fs.writeFile("/board/MENUS/KWZV2.MNU", "two");
    // Moves the file to another directory under another name in one call. The bytes go with it and
    // the old name disappears.
    EXPECT_EQ(fs.rename("/board/DATA/KWZVOTE.QTN", "/board/MENUS/Q"), 0);
    EXPECT_FALSE(fs.exists("/board/DATA/KWZVOTE.QTN"));
    EXPECT_EQ(fs.readFile("/board/MENUS/Q"), "questions");

    // The target already holds "two", which a rename would refuse with EEXIST. Replace drops those
    // bytes, and the source name is gone afterwards.
    EXPECT_EQ(fs.replace("/board/MENUS/Q", "/board/MENUS/KWZV2.MNU"), 0);
    EXPECT_FALSE(fs.exists("/board/MENUS/Q"));
    EXPECT_EQ(fs.readFile("/board/MENUS/KWZV2.MNU"), "questions");

    EXPECT_EQ(fs.replace("/board/MENUS/KWZV2.MNU", "/board/DATA/NEW"), 0);  // to a free name as well
    EXPECT_EQ(fs.readFile("/board/DATA/NEW"), "questions");
}

// Gives the names in the order list returns them. The error is not checked, so a directory that
// cannot be listed may look like an empty one.
std::vector<std::string> namesIn(FileSystem& fs, const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs.list(directory).value) names.push_back(entry.name);
    return names;
}

// As NTFS, FAT and Samba: one name however spelt, listed as it was made or
// last renamed to; a case-sensitive directory holds every spelling apart.
TEST(MemoryFileSystemNameCase, AFoldingDirectoryHoldsOneFileUnderEverySpelling) {
    MemoryFileSystem folding(NameCase::Folding);
    folding.writeFile("/board/data/kwzvote.qtn", "questions");
    EXPECT_EQ(folding.readFile("/BOARD/DATA/KWZVOTE.QTN"), "questions");
    EXPECT_EQ(folding.stat("/Board/Data/KwzVote.Qtn").value, EntryKind::File);
    // Equal inodes show that both spellings reach one file and not two files that happen to hold
    // the same text.
    EXPECT_EQ(folding.inspect("/board/data/KWZVOTE.QTN").value.inode,
              folding.inspect("/board/data/kwzvote.qtn").value.inode);
    folding.writeFile("/board/DATA/KWZVOTE.QTN", "rewritten");  // the spelling stays as made
    EXPECT_EQ(folding.files(), (std::map<std::string, std::string>{{"/board/data/kwzvote.qtn", "rewritten"}}));

    auto opened = folding.open("/board/data/KwzVote.QTN", OpenAccess::ReadWrite, true);  // opens, makes nothing
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(folding.close(opened.value), 0);
    EXPECT_EQ(namesIn(folding, "/board/data"), (std::vector<std::string>{"kwzvote.qtn"}));
    folding.writeFile("/board/data/KWZVOTE.TMP", "copy");
    // The names differ in spelling only, so to a folding directory the target exists already.
    // Rename and link must both refuse it just as they would an identical name.
    EXPECT_EQ(folding.rename("/board/data/KWZVOTE.TMP", "/board/data/Kwzvote.Qtn"), EEXIST);
    EXPECT_EQ(folding.link("/board/data/KWZVOTE.TMP", "/board/data/KWZVOTE.qtn"), EEXIST);

    // A rename in place of a name takes the spelling given, as does one that only changes case.
    EXPECT_EQ(folding.replace("/board/data/KWZVOTE.TMP", "/board/data/KWZVOTE.QTN"), 0);
    EXPECT_EQ(namesIn(folding, "/board/data"), (std::vector<std::string>{"KWZVOTE.QTN"}));
    // Renaming a file to exactly its own name gives EEXIST, but a change of case alone must
    // succeed, or a folding directory would offer no way to correct a spelling.
    EXPECT_EQ(folding.rename("/board/data/KWZVOTE.QTN", "/board/data/kwzvote.qtn"), 0);
    // The bytes are "copy" because the earlier replace put KWZVOTE.TMP in place of the rewritten
    // file. The later rename changed only the spelling.
    EXPECT_EQ(folding.files(), (std::map<std::string, std::string>{{"/board/data/kwzvote.qtn", "copy"}}));
    EXPECT_EQ(folding.remove("/BOARD/DATA/KWZVOTE.QTN"), 0);
    EXPECT_TRUE(folding.files().empty());

    // Without an argument names are case-sensitive, so the two spellings are two files, and a
    // third spelling finds neither of them.
    MemoryFileSystem sensitive;
    sensitive.writeFile("/board/kwzvote.qtn", "a");
    sensitive.writeFile("/board/KWZVOTE.QTN", "b");
    EXPECT_EQ(namesIn(sensitive, "/board"), (std::vector<std::string>{"KWZVOTE.QTN", "kwzvote.qtn"}));
    EXPECT_EQ(sensitive.stat("/board/KwzVote.Qtn").value, EntryKind::Missing);
}

TEST_F(MemoryFileSystemTest, LinkedNamesShareOneFile) {
    const std::string first = "/board/DATA/KWZVOTE.QTN", second = "/board/MENUS/COPY";
    // The handle has to be opened before the link is made: once the file has two names, an open
    // for writing fails with EMLINK. A handle opened earlier goes on working, and its write is
    // seen under both names.
    Handle h = openOrFail(fs, first, OpenAccess::ReadWrite);
    ASSERT_EQ(fs.link(first, second), 0);
    EXPECT_TRUE(writeText(fs, h, 0, "Q").ok());
    EXPECT_EQ(fs.readFile(second), "Questions");
    // While it has two names it is not opened for writing under either.
    EXPECT_EQ(fs.open(second, OpenAccess::Write, false).error, EMLINK);
    EXPECT_EQ(fs.open(first, OpenAccess::ReadWrite, true).error, EMLINK);
    EXPECT_EQ(fs.inspect(first).value.links, 2u);

    // Putting a name in place of another name of the same file changes nothing, as rename(2).
    EXPECT_EQ(fs.replace(first, second), 0);
    EXPECT_TRUE(fs.exists(first));
    EXPECT_TRUE(fs.exists(second));

    // Removing one of the two names leaves the file with a single one. Its bytes stay, and opening
    // it for writing is allowed again.
    EXPECT_EQ(fs.remove(first), 0);
    EXPECT_EQ(fs.readFile(second), "Questions");
    EXPECT_TRUE(fs.open(second, OpenAccess::Write, false).ok());
}

TEST_F(MemoryFileSystemTest, OpenHandleOutlivesItsName) {
    Handle h = openOrFail(fs, "/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite);
    ASSERT_EQ(fs.remove("/board/DATA/KWZVOTE.QTN"), 0);
    EXPECT_TRUE(writeText(fs, h, 0, "Q").ok());
    // The handle still sees the bytes written through it as well as the old ones, although no path
    // leads to the file any more.
    EXPECT_EQ(readText(fs, h, 0, 3), "Que");
    EXPECT_FALSE(fs.exists("/board/DATA/KWZVOTE.QTN"));
    // A new file of that name is another file.
    Handle fresh = openOrFail(fs, "/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite, true);
    // The length is 0 because the create made a new, empty file. Had it found the removed one,
    // which h still holds open, the length would be 9.
    EXPECT_EQ(fs.length(fresh).value, 0u);
}

TEST_F(MemoryFileSystemTest, HoldsLargeFiles) {
    // This is 41,943,040 bytes, written below as 640 blocks of 65,536 bytes. The size is a
    // multiple of the block, so the loop ends exactly on it.
    const std::size_t size = 40u << 20;
    std::string block(64 * 1024, 'v');
    Handle h = openOrFail(fs, "/board/DATA/KWZVANSR.1", OpenAccess::ReadWrite, true);
    for (std::size_t offset = 0; offset < size; offset += block.size())
        ASSERT_EQ(writeText(fs, h, offset, block).value, block.size());
    EXPECT_EQ(fs.length(h).value, size);
    // Only 2 of the 10 bytes asked for lie before the end, so the read is short even in a large
    // file.
    EXPECT_EQ(readText(fs, h, size - 2, 10), "vv");
    // The offset is 2 to the power of 41. Filling the gap up to it with zeros would need two
    // tebibytes of memory, so the write has to be refused before anything is allocated.
    EXPECT_EQ(writeText(fs, h, std::uint64_t{1} << 41, "x").error, EFBIG);  // no terabyte allocation
}

// --- directory stamps ---

struct StampCase {
    std::string what;
    // Runs on a tree with /d/A and /e/B. The action also checks the result of its own calls, so a
    // stamp that stays the same cannot be explained by a call that failed unnoticed.
    std::function<void(MemoryFileSystem&)> act;
    std::set<std::string> changed;  // of "/", "/d" and "/e": the directories whose stamps differ afterwards
};

TEST_F(MemoryFileSystemTest, FactsOfAFileTellItsNamesTimeAndSize) {
    const auto then = std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000));
    // The clock is replaced so that modification times can be compared exactly. The lambda refers
    // to the local variable then, which therefore has to live as long as the clock is asked.
    fs.setWallClock([&] { return then; });
    Handle h = openOrFail(fs, "/board/DATA/FILELOCK.KWZ", OpenAccess::Write, true);
    const FileFacts created = fs.inspect("/board/DATA/FILELOCK.KWZ").value;
    EXPECT_EQ(created.kind, EntryKind::File);
    EXPECT_EQ(created.size, 0u);
    EXPECT_EQ(created.modified, then);
    fs.setWallClock([&] { return then + std::chrono::seconds(3); });
    EXPECT_TRUE(writeText(fs, h, 0, "2\r\n").ok());
    const FileFacts written = fs.inspect("/board/DATA/FILELOCK.KWZ").value;
    EXPECT_EQ(written.size, 3u);
    EXPECT_EQ(written.modified, then + std::chrono::seconds(3));
    // Writing changes size and time but not the inode, so a caller can recognise the same file
    // across changes and tell it from another one.
    EXPECT_EQ(written.inode, created.inode);
    EXPECT_NE(written.inode, fs.inspect("/board/DATA/KWZVOTE.QTN").value.inode);
    EXPECT_EQ(fs.inspect("/board/DATA/NONE").value.kind, EntryKind::Missing);
    EXPECT_EQ(fs.inspect("/board/DATA").value.kind, EntryKind::Directory);
}

TEST_F(MemoryFileSystemTest, ADirectoryLockIsHeldUntilItsHandleClosesOrTheRunRestarts) {
    auto first = fs.lockDirectory("/board/DATA");
    ASSERT_EQ(first.error, 0);
    // The second attempt comes from the same file system object and is still refused at once. The
    // lock belongs to the handle, not to whoever asks.
    EXPECT_EQ(fs.lockDirectory("/board/DATA").error, EWOULDBLOCK);
    EXPECT_EQ(fs.lockDirectory("/board/MENUS").error, 0) << "each directory has its own";
    EXPECT_EQ(fs.lockDirectory("/board/DATA/KWZVOTE.QTN").error, ENOTDIR);
    EXPECT_EQ(fs.close(first.value), 0);
    auto second = fs.lockDirectory("/board/DATA");
    ASSERT_EQ(second.error, 0);
    // The second lock's handle is never closed. Restart alone must release it, as a host drops the
    // locks of a process that ends.
    fs.restart();  // the holder died
    EXPECT_FALSE(fs.directoryLocked("/board/DATA"));
    EXPECT_EQ(fs.lockDirectory("/board/DATA").error, 0);
}

TEST_F(MemoryFileSystemTest, CopyOwnershipCopiesTheModeAndTheOwnerWhereAllowed) {
    fs.writeFile("/board/DATA/KWZVOTE.TMP", "copy");
    fs.setOwnership("/board/DATA/KWZVOTE.QTN", {0660, 1001, 50});
    EXPECT_EQ(fs.copyOwnership("/board/DATA/KWZVOTE.QTN", "/board/DATA/KWZVOTE.TMP"), 0);
    EXPECT_EQ(fs.ownership("/board/DATA/KWZVOTE.TMP"), (MemoryOwnership{0660, 1001, 50}));
    // The leading 3 in the octal mode sets two bits above the usual nine. A copy that kept only
    // the lower nine would give 0660 here.
    fs.setOwnership("/board/DATA/KWZVOTE.QTN", {03660, 1001, 50});  // set-group-id and sticky
    EXPECT_EQ(fs.copyOwnership("/board/DATA/KWZVOTE.QTN", "/board/DATA/KWZVOTE.TMP"), 0);
    EXPECT_EQ(fs.ownership("/board/DATA/KWZVOTE.TMP"), (MemoryOwnership{03660, 1001, 50}));

    fs.setOwnership("/board/DATA/KWZVOTE.QTN", {0640, 1002, 51});
    // From here on owner and group cannot be changed, but the mode can. The copy returns EPERM and
    // yet leaves 0640 on the target, while 1001 and 50 remain from the copy before.
    fs.refuseOwnerChanges(true);
    EXPECT_EQ(fs.copyOwnership("/board/DATA/KWZVOTE.QTN", "/board/DATA/KWZVOTE.TMP"), EPERM);
    EXPECT_EQ(fs.ownership("/board/DATA/KWZVOTE.TMP"), (MemoryOwnership{0640, 1001, 50})) << "the bits still";
    EXPECT_EQ(fs.copyOwnership("/board/DATA/NONE", "/board/DATA/KWZVOTE.TMP"), ENOENT);
}

// As POSIX weighs the mode bits for the running user; nothing is enforced.
TEST_F(MemoryFileSystemTest, PermissionsFollowTheModeBitsOfTheUsersClass) {
    fs.writeFile("/board/MENUS/KWZR1.MNU", "d");
    fs.writeFile("/board/TMP/OTHERS.MNU", "o");
    // The expected values below take the running user to be 1000 in group 1000, so the owner's
    // bits count for this directory, the group's for KWZR1.MNU and the others' for OTHERS.MNU.
    fs.setOwnership("/board/DATA", {0755, 1000, 1000});
    fs.setOwnership("/board/MENUS", {0555, 1000, 1000});         // nobody may change its entries
    fs.setOwnership("/board/MENUS/KWZR1.MNU", {0664, 0, 1000});  // the group may write
    fs.setOwnership("/board/TMP", {01777, 0, 0});
    fs.setOwnership("/board/TMP/OTHERS.MNU", {0644, 1002, 1002});
    const struct {
        const char* path;
        // The last two depend on more than the entry's own mode. KWZR1.MNU is writable through its
        // group, yet it cannot be moved because its directory is 0555. That directory itself can
        // be moved, since its parent /board allows it. OTHERS.MNU stays put because in a sticky
        // directory only the owner of the file or of the directory, or root, may take it away.
        bool read, write, moveOrRemove, ownedByUser;
    } cases[] = {
        {"/board/DATA", true, true, true, true},   {"/board/DATA/KWZVOTE.QTN", true, true, true, true},
        {"/board/MENUS", true, false, true, true}, {"/board/MENUS/KWZR1.MNU", true, true, false, false},
        {"/board/TMP", true, true, true, false},   {"/board/TMP/OTHERS.MNU", true, false, false, false},
    };
    for (const auto& c : cases) {
        const auto got = fs.permissions(c.path);
        ASSERT_EQ(got.error, 0) << c.path;
        EXPECT_EQ(got.value.read, c.read) << c.path;
        EXPECT_EQ(got.value.write, c.write) << c.path;
        EXPECT_EQ(got.value.moveOrRemove, c.moveOrRemove) << c.path;
        EXPECT_EQ(got.value.ownedByUser, c.ownedByUser) << c.path;
    }
    EXPECT_EQ(fs.permissions("/board/MENUS/KWZR1.MNU").value.owner, 0u);
    EXPECT_EQ(fs.permissions("/board/MISSING").error, ENOENT);

    fs.setRunningUser(1002, 1002);  // the sticky directory's file is its own now
    EXPECT_TRUE(fs.permissions("/board/TMP/OTHERS.MNU").value.moveOrRemove);
    EXPECT_FALSE(fs.permissions("/board/DATA/KWZVOTE.QTN").value.write);  // 0644 of user 1000
    // User 0 is not bound by the mode bits, so even the 0555 directory no longer prevents the
    // move.
    fs.setRunningUser(0, 0);
    EXPECT_TRUE(fs.permissions("/board/MENUS/KWZR1.MNU").value.moveOrRemove);
}

TEST(MemoryFileSystemStamps, ChangeWithTheEntriesAndWithNothingElse) {
    // Changes a file's bytes and length through a handle: three bytes are written, then cut to
    // one. None of this touches the directory's entries, so its stamp must not move.
    auto writeTo = [](MemoryFileSystem& f, const std::string& path) {
        Handle h = f.open(path, OpenAccess::ReadWrite, false).value;
        EXPECT_TRUE(writeText(f, h, 0, "xyz").ok());
        EXPECT_EQ(f.truncate(h, 1), 0);
        EXPECT_EQ(f.sync(h), 0);
        EXPECT_EQ(f.close(h), 0);
    };
    const StampCase cases[] = {
        {"a file created by an open",
         [](MemoryFileSystem& f) { EXPECT_EQ(f.close(f.open("/d/N", OpenAccess::Write, true).value), 0); },
         {"/d"}},
        {"an existing file opened, written, truncated, synced", [&](MemoryFileSystem& f) { writeTo(f, "/d/A"); }, {}},
        {"a removal", [](MemoryFileSystem& f) { EXPECT_EQ(f.remove("/d/A"), 0); }, {"/d"}},
        {"a rename within a directory", [](MemoryFileSystem& f) { EXPECT_EQ(f.rename("/d/A", "/d/A2"), 0); }, {"/d"}},
        {"a rename across directories",
         [](MemoryFileSystem& f) { EXPECT_EQ(f.rename("/d/A", "/e/A2"), 0); },
         {"/d", "/e"}},
        {"a replace", [](MemoryFileSystem& f) { EXPECT_EQ(f.replace("/d/A", "/e/B"), 0); }, {"/d", "/e"}},
        {"a link", [](MemoryFileSystem& f) { EXPECT_EQ(f.link("/d/A", "/e/L"), 0); }, {"/e"}},
        {"refused changes",
         [](MemoryFileSystem& f) {
             // All four calls fail, two on names that exist and two on one that does not. A
             // refused call must not touch the stamp of either directory it names.
             EXPECT_EQ(f.rename("/d/A", "/e/B"), EEXIST);
             EXPECT_EQ(f.link("/d/A", "/e/B"), EEXIST);
             EXPECT_EQ(f.remove("/d/NONE"), ENOENT);
             EXPECT_EQ(f.open("/d/NONE", OpenAccess::Read, false).error, ENOENT);
         },
         {}},
        {"a directory sync", [](MemoryFileSystem& f) { EXPECT_EQ(f.syncDirectory("/d"), 0); }, {}},
        {"a file made by the setup helpers", [](MemoryFileSystem& f) { f.writeFile("/d/N", "n"); }, {"/d"}},
        {"a file rewritten by the setup helpers", [](MemoryFileSystem& f) { f.writeFile("/d/A", "again"); }, {}},
        {"a directory made by the setup helpers", [](MemoryFileSystem& f) { f.makeDirectory("/d/sub"); }, {"/d"}},
        {"a directory moved away and made anew",
         [](MemoryFileSystem& f) {
             // The root changes because its entries do. The new /d is a different directory from
             // the one now called /x, so its stamp must differ although the path is the same. /e
             // is not involved and keeps its stamp.
             EXPECT_EQ(f.rename("/d", "/x"), 0);
             f.makeDirectory("/d");
         },
         {"/", "/d"}},
        {"a power loss", [](MemoryFileSystem& f) { f.powerLoss(); }, {"/", "/d", "/e"}},
        {"a restart", [](MemoryFileSystem& f) { f.restart(); }, {"/", "/d", "/e"}},
    };
    for (const auto& c : cases) {
        MemoryFileSystem f;
        f.writeFile("/d/A", "a");
        f.writeFile("/e/B", "b");
        std::map<std::string, DirectoryStamp> before;
        // The stamps are taken after the setup and before the action, so the files written above
        // do not count as changes.
        for (const char* dir : {"/", "/d", "/e"}) before[dir] = f.directoryStamp(dir).value;
        c.act(f);
        for (const auto& [dir, stamp] : before) {
            auto after = f.directoryStamp(dir);
            ASSERT_EQ(after.error, 0) << c.what << ": " << dir;
            EXPECT_TRUE(after.value.settled) << c.what << ": " << dir;
            // Checks both directions at once: a directory in the set must have a new stamp, and
            // one outside it must have the old one. For a replace from /d to /e, the root is the
            // one that must stay equal.
            EXPECT_EQ(!after.value.sameAs(stamp), c.changed.count(dir) == 1) << c.what << ": " << dir;
        }
    }
}

TEST_F(MemoryFileSystemTest, OnlyADirectoryHasAStamp) {
    EXPECT_EQ(fs.directoryStamp("/board/DATA").error, 0);
    EXPECT_EQ(fs.directoryStamp("/board/NONE").error, ENOENT);
    EXPECT_EQ(fs.directoryStamp("/board/DATA/KWZVOTE.QTN").error, ENOTDIR);
    // A path that runs through a plain file gives ENOTDIR here, while stat answers the same kind
    // of path with Missing and no error.
    EXPECT_EQ(fs.directoryStamp("/board/DATA/KWZVOTE.QTN/X").error, ENOTDIR);
    EXPECT_FALSE(fs.directoryStamp("/board/DATA").value.sameAs(fs.directoryStamp("/board/MENUS").value));
}

// --- fault injection ---

TEST_F(MemoryFileSystemTest, EveryOperationCanBeFaultedByPath) {
    const std::string file = "/board/DATA/KWZVOTE.QTN";
    // None of the calls below gives this error by itself on the tree they run on, so seeing it
    // shows that the fault was what stopped the call.
    const int injected = EACCES;
    struct Case {
        FsOp op;
        std::function<int(MemoryFileSystem&, Handle)> call;  // given a read-write handle on the file
    };
    std::uint8_t byte = 0;
    std::vector<Case> cases{
        {FsOp::Open, [&](MemoryFileSystem& f, Handle) { return f.open(file, OpenAccess::Read, false).error; }},
        {FsOp::Read,
         [&](MemoryFileSystem& f, Handle h) {
             return f.readAt(h, 0, {&byte, 1}).error;
         }},
        {FsOp::Write, [&](MemoryFileSystem& f, Handle h) { return writeText(f, h, 0, "x").error; }},
        {FsOp::Length, [&](MemoryFileSystem& f, Handle h) { return f.length(h).error; }},
        {FsOp::Truncate, [&](MemoryFileSystem& f, Handle h) { return f.truncate(h, 0); }},
        {FsOp::Sync, [&](MemoryFileSystem& f, Handle h) { return f.sync(h); }},
        {FsOp::Close, [&](MemoryFileSystem& f, Handle h) { return f.close(h); }},
        {FsOp::Stat, [&](MemoryFileSystem& f, Handle) { return f.stat(file).error; }},
        {FsOp::List, [&](MemoryFileSystem& f, Handle) { return f.list("/board/DATA").error; }},
        {FsOp::Remove, [&](MemoryFileSystem& f, Handle) { return f.remove(file); }},
        {FsOp::Rename, [&](MemoryFileSystem& f, Handle) { return f.rename(file, "/board/X"); }},
        {FsOp::Replace, [&](MemoryFileSystem& f, Handle) { return f.replace("/board/MENUS/M", file); }},
        {FsOp::Link, [&](MemoryFileSystem& f, Handle) { return f.link(file, "/board/X"); }},
        {FsOp::SyncDirectory, [&](MemoryFileSystem& f, Handle) { return f.syncDirectory("/board/DATA"); }},
        {FsOp::DirectoryStamp, [&](MemoryFileSystem& f, Handle) { return f.directoryStamp("/board/DATA").error; }},
    };
    for (const auto& c : cases) {
        const int op = static_cast<int>(c.op);
        MemoryFileSystem f;
        f.writeFile(file, "questions");
        f.writeFile("/board/MENUS/M", "menu");
        // The handle is opened before the fault is set. In the other order the case for Open would
        // use up its fault here and not in the call being tested.
        Handle h = f.open(file, OpenAccess::ReadWrite, false).value;
        // The fault applies to paths containing DATA. In the Replace case only the target path
        // does, which shows that either of the two names can trigger it.
        f.injectFault({c.op, "DATA", injected});
        EXPECT_EQ(c.call(f, h), injected) << "op " << op;
        EXPECT_EQ(f.readFile(file), "questions") << "op " << op;
        EXPECT_EQ(f.readFile("/board/MENUS/M"), "menu") << "op " << op;
        // A faulted call must stop before changing anything, so it is not counted. The files made
        // by the setup helpers are not counted either, or this would not be zero.
        EXPECT_EQ(f.mutationCount(), 0) << "op " << op;
        // Only once: the same call goes through now (a failed close has freed its handle).
        EXPECT_EQ(c.call(f, f.open(file, OpenAccess::ReadWrite, false).value), 0) << "op " << op;
    }
}

TEST_F(MemoryFileSystemTest, FaultsSkipCountAndMatchOnlyTheirPath) {
    fs.writeFile("/board/DATA/KWZVANSR.1", "");
    // The last two numbers are how many matching calls to let through and how many to fail after
    // that, with -1 meaning no end. The first two opens of KWZVANSR.1 therefore succeed, and those
    // after them fail until the faults are cleared.
    fs.injectFault({FsOp::Open, "KWZVANSR", ENFILE, 2, -1});
    auto openError = [&](const std::string& path) { return fs.open(path, OpenAccess::Read, false).error; };
    EXPECT_EQ(openError("/board/DATA/KWZVOTE.QTN"), 0);  // another path neither fails nor uses the skips
    EXPECT_EQ(openError("/board/DATA/KWZVANSR.1"), 0);
    EXPECT_EQ(openError("/board/DATA/KWZVANSR.1"), 0);
    EXPECT_EQ(openError("/board/DATA/KWZVANSR.1"), ENFILE);
    EXPECT_EQ(openError("/board/DATA/KWZVANSR.1"), ENFILE);
    fs.clearFaults();
    EXPECT_EQ(openError("/board/DATA/KWZVANSR.1"), 0);
}

// Such a fault would never fire, and its test would pass without it.
TEST_F(MemoryFileSystemTest, AFaultOnACallItNeverFailsIsRefused) {
    for (FsOp op : {FsOp::LocalDisk, FsOp::CreateNew, FsOp::InspectFollowed, FsOp::LinkTarget,
                    FsOp::OwnLikeItsDirectory, FsOp::Permissions, FsOp::StampOfFile, FsOp::FreeDeleted})
        EXPECT_THROW(fs.injectFault({op, "", EIO}), std::invalid_argument) << static_cast<int>(op);
    // A fault on an operation that can fail is accepted. An exception here would fail the test, so
    // the refusals above are not simply a refusal of everything.
    fs.injectFault({FsOp::CopyOwnership, "", EIO});
}

TEST_F(MemoryFileSystemTest, HandleOperationsMatchThePathTheHandleWasOpenedWith) {
    fs.writeFile("/board/MENUS/KWZR1.MNU", "");
    Handle results = fs.open("/board/MENUS/KWZR1.MNU", OpenAccess::Write, false).value;
    Handle questions = fs.open("/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite, false).value;
    // A write names no path, only a handle, so the fault is matched with the path that handle was
    // opened by. The write to the questions goes through while the one to KWZR1.MNU fails.
    fs.injectFault({FsOp::Write, "KWZR", ENOSPC, 0, -1});
    EXPECT_EQ(writeText(fs, questions, 0, "Q").error, 0);
    EXPECT_EQ(writeText(fs, results, 0, "R").error, ENOSPC);
    // A rename fault matches either name.
    fs.injectFault({FsOp::Rename, "KWZR2", EXDEV});
    // Only the new name contains KWZR2, so the match must look at the target as well as the
    // source. The refused rename leaves the file under its old name.
    EXPECT_EQ(fs.rename("/board/MENUS/KWZR1.MNU", "/board/MENUS/KWZR2.MNU"), EXDEV);
    EXPECT_TRUE(fs.exists("/board/MENUS/KWZR1.MNU"));
}

TEST_F(MemoryFileSystemTest, AFailedCloseStillFreesTheHandle) {
    Handle h = fs.open("/board/DATA/KWZVOTE.QTN", OpenAccess::Read, false).value;
    fs.injectFault({FsOp::Close, "", EIO});
    EXPECT_EQ(fs.close(h), EIO);
    // The close reported an error, yet the handle is unknown afterwards. A caller that tried the
    // close again would get EBADF, so it has to treat the handle as gone after the first attempt.
    EXPECT_EQ(fs.length(h).error, EBADF);
}

// The same bad spot whatever the writes: one across it is cut short at it,
// one from it fails and uses up a failure, and a healed spot takes anything.
TEST_F(MemoryFileSystemTest, ABadSpotCutsWritesAcrossItAndFailsThoseFromIt) {
    Handle h = fs.open("/board/DATA/NEW", OpenAccess::ReadWrite, true).value;
    Handle other = fs.open("/board/DATA/OTHER", OpenAccess::ReadWrite, true).value;
    // The spot lies at byte offset 4 of files whose path contains NEW, and fails one write with
    // EIO.
    fs.injectBadSpot({"NEW", 4, EIO, 1});
    auto across = writeText(fs, h, 0, "ABCDEFG");
    EXPECT_EQ(across.error, 0);
    // Seven bytes from offset 0 reach the spot after four, so the write succeeds with a count of
    // 4. This does not use up the failure, which is still there for the write that starts at 4.
    EXPECT_EQ(across.value, 4u);
    EXPECT_EQ(writeText(fs, other, 0, "ABCDEFG").value, 7u);  // only its own file
    EXPECT_EQ(writeText(fs, h, 4, "EF").error, EIO);
    EXPECT_EQ(fs.readFile("/board/DATA/NEW"), "ABCD");
    EXPECT_EQ(writeText(fs, h, 4, "EF").value, 2u);  // its one failure used up
    EXPECT_EQ(fs.readFile("/board/DATA/NEW"), "ABCDEF");

    fs.injectBadSpot({"NEW", 2, ENOSPC, -1});
    // The write starts at 3, beyond the spot at 2, and still fails. The spot covers everything
    // from its offset on, and -1 keeps it failing until it is cleared.
    EXPECT_EQ(writeText(fs, h, 3, "x").error, ENOSPC);
    EXPECT_EQ(writeText(fs, h, 3, "x").error, ENOSPC);
    fs.clearFaults();
    EXPECT_EQ(writeText(fs, h, 3, "x").value, 1u);
}

TEST_F(MemoryFileSystemTest, SpaceLimitMakesWritesShortThenFull) {
    // The limit covers all files together. With 9 bytes taken there are 3 left, so the 5-byte
    // write below stores "ABC" and reports 3, and the next one finds no room.
    fs.setSpaceLimit(12);  // the fixture holds 9 bytes
    Handle h = fs.open("/board/DATA/NEW", OpenAccess::ReadWrite, true).value;
    auto first = writeText(fs, h, 0, "ABCDE");
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.value, 3u);
    EXPECT_EQ(fs.readFile("/board/DATA/NEW"), "ABC");
    auto full = writeText(fs, h, 3, "DE");
    EXPECT_EQ(full.error, ENOSPC);
    EXPECT_EQ(full.value, 0u);
    EXPECT_EQ(writeText(fs, h, 0, "abc").value, 3u);    // overwriting needs no room
    // The file is 3 bytes long, so writing at 5 would need three more bytes: two for the gap and
    // one for the text.
    EXPECT_EQ(writeText(fs, h, 5, "x").error, ENOSPC);  // nor does a gap fit for free

    // Removing a file gives its room back; a file still open keeps it.
    Handle old = fs.open("/board/DATA/KWZVOTE.QTN", OpenAccess::Read, false).value;
    ASSERT_EQ(fs.remove("/board/DATA/KWZVOTE.QTN"), 0);
    // The name is gone but the handle still holds the nine bytes, so the disk is as full as
    // before. Only the close frees them, after which the same write succeeds.
    EXPECT_EQ(writeText(fs, h, 3, "DE").error, ENOSPC);
    EXPECT_EQ(fs.close(old), 0);
    EXPECT_EQ(writeText(fs, h, 3, "DE").value, 2u);

    fs.setSpaceLimit(std::nullopt);
    // The count covers only the bytes given, not the zeros that fill the gap before offset 100.
    EXPECT_EQ(writeText(fs, h, 100, "far").value, 3u);
}

// --- crash simulation ---

TEST_F(MemoryFileSystemTest, CrashStopsTheNextMutationAndEverythingAfter) {
    Handle h = fs.open("/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite, false).value;
    // Two changes may still happen: the write just below and the rename further down. The calls
    // between them leave the count alone, so the truncate is the third change and the one that
    // stops.
    fs.stopAfterMutations(2);
    EXPECT_EQ(writeText(fs, h, 0, "Q").value, 1u);
    // Calls that change nothing are not counted: reads, syncs, failures.
    std::uint8_t byte;
    EXPECT_TRUE(fs.readAt(h, 0, {&byte, 1}).ok());
    EXPECT_EQ(fs.sync(h), 0);
    EXPECT_TRUE(fs.stat("/board/DATA/X").ok());
    EXPECT_TRUE(fs.list("/board/DATA").ok());
    EXPECT_EQ(fs.remove("/board/DATA/NONE"), ENOENT);
    EXPECT_EQ(fs.open("/board/DATA/KWZVOTE.QTN", OpenAccess::Read, true).error, 0);  // exists: no create
    EXPECT_EQ(fs.rename("/board/DATA/KWZVOTE.QTN", "/board/MENUS/Q"), 0);
    EXPECT_EQ(fs.mutationCount(), 2);
    EXPECT_FALSE(fs.crashed());

    // The exception stands for the program ending at this point. The truncate must not take
    // effect, which the check for "Questions" below confirms, and it does not add to the count.
    EXPECT_THROW((void)fs.truncate(h, 0), SimulatedCrash);
    EXPECT_TRUE(fs.crashed());
    EXPECT_EQ(fs.mutationCount(), 2);
    // This copy is compared again after the failing calls below, to show that none of them changed
    // a file once the run had stopped.
    const auto stopped = fs.files();
    EXPECT_EQ(stopped.at("/board/MENUS/Q"), "Questions");

    // From now on nothing works and nothing throws: unwinding callers close quietly.
    EXPECT_EQ(fs.open("/board/MENUS/Q", OpenAccess::Read, false).error, EIO);
    EXPECT_EQ(fs.open("/board/DATA/NEW", OpenAccess::Write, true).error, EIO);
    EXPECT_EQ(writeText(fs, h, 0, "x").error, EIO);
    EXPECT_EQ(fs.readAt(h, 0, {&byte, 1}).error, EIO);
    EXPECT_EQ(fs.truncate(h, 0), EIO);
    EXPECT_EQ(fs.stat("/board/MENUS/Q").error, EIO);
    EXPECT_EQ(fs.remove("/board/MENUS/Q"), EIO);
    EXPECT_EQ(fs.syncDirectory("/board/MENUS"), EIO);
    EXPECT_EQ(fs.close(h), EIO);
    // The files can still be inspected after the stop although ordinary calls give EIO. A test can
    // therefore look at what the stopped run left behind before it restarts.
    EXPECT_EQ(fs.files(), stopped);

    fs.restart();
    EXPECT_FALSE(fs.crashed());
    EXPECT_EQ(fs.length(h).error, EBADF);  // handles of the stopped run are gone
    // Five links are more than the two changes allowed earlier, so they would hit the stop if
    // restart had left it in place.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fs.link("/board/MENUS/Q", "/board/MENUS/L" + std::to_string(i)), 0);  // no stop left
}

// Creating a file is a change in itself, before any byte is written. With none allowed, the open
// throws and leaves no empty file behind.
TEST_F(MemoryFileSystemTest, StopAfterZeroMutationsStopsTheFirstCreate) {
    fs.stopAfterMutations(0);
    EXPECT_THROW((void)fs.open("/board/DATA/NEW", OpenAccess::Write, true), SimulatedCrash);
    EXPECT_FALSE(fs.exists("/board/DATA/NEW"));
}

TEST_F(MemoryFileSystemTest, SyncCountCountsSuccessfulSyncsOnly) {
    Handle h = fs.open("/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite, false).value;
    EXPECT_EQ(fs.sync(h), 0);
    EXPECT_EQ(fs.syncDirectory("/board/DATA"), 0);
    EXPECT_EQ(fs.syncDirectory("/board/NODIR"), ENOENT);
    fs.injectFault({FsOp::Sync, "", EIO});
    EXPECT_EQ(fs.sync(h), EIO);
    // One file sync and one directory sync succeeded. The missing directory and the injected
    // failure add nothing, so a caller's failed syncs cannot pass for durable ones.
    EXPECT_EQ(fs.syncCount(), 2);
}

// Each case acts on /d/A ("a") and /e/B ("b"), all durable; then the power fails.
struct PowerLossCase {
    const char* name;
    // Its changes are durable only as far as it syncs them: sync for a file's bytes, syncDirectory
    // for the names in a directory.
    std::function<void(MemoryFileSystem&)> act;
    // The complete set of files expected after the power loss and a restart, so a file that should
    // have vanished fails the case just as a missing one does.
    std::map<std::string, std::string> afterPowerLoss;
};

// Creates a file and, if asked, syncs its bytes. The new name is never synced here, because that
// takes a sync of the directory, which a case adds itself when it wants the file to survive.
void writeNew(MemoryFileSystem& fs, const std::string& path, std::string_view text, bool syncData) {
    Handle h = fs.open(path, OpenAccess::Write, true).value;
    EXPECT_TRUE(writeText(fs, h, 0, text).ok());
    if (syncData) {
        EXPECT_EQ(fs.sync(h), 0);
    }
    EXPECT_EQ(fs.close(h), 0);
}

// Empties an existing file and writes it again. Its name is durable already, so syncing the bytes
// alone is enough to make the new text survive.
void rewrite(MemoryFileSystem& fs, const std::string& path, std::string_view text, bool syncData) {
    Handle h = fs.open(path, OpenAccess::ReadWrite, false).value;
    EXPECT_EQ(fs.truncate(h, 0), 0);
    EXPECT_TRUE(writeText(fs, h, 0, text).ok());
    if (syncData) {
        EXPECT_EQ(fs.sync(h), 0);
    }
    EXPECT_EQ(fs.close(h), 0);
}

TEST(MemoryFileSystemPowerLoss, KeepsExactlyWhatWasSynced) {
    using Files = std::map<std::string, std::string>;
    const Files before{{"/d/A", "a"}, {"/e/B", "b"}};
    // Builds an expected result from the starting files. For example, "/d/A" marked "<gone>"
    // together with "/e/A2" holding "a" leaves /e/A2 and the untouched /e/B.
    auto with = [&](Files changes) {
        Files out = before;
        for (auto& [path, bytes] : changes) {
            if (bytes == "<gone>")
                out.erase(path);
            else
                out[path] = bytes;
        }
        return out;
    };
    std::vector<PowerLossCase> cases{
        {"nothing synced: all changes lost",
         [](MemoryFileSystem& f) {
             writeNew(f, "/d/N", "new", false);
             rewrite(f, "/d/A", "changed", false);
             EXPECT_EQ(f.remove("/e/B"), 0);
         },
         before},
        {"a created file whose data alone was synced vanishes",
         [](MemoryFileSystem& f) { writeNew(f, "/d/N", "new", true); }, before},
        {"a created file whose entry alone was synced stays empty",
         [](MemoryFileSystem& f) {
             // The directory sync saves the name but not the bytes, which were never synced. After
             // the power loss the file exists and is empty.
             writeNew(f, "/d/N", "new", false);
             EXPECT_EQ(f.syncDirectory("/d"), 0);
         },
         with({{"/d/N", ""}})},
        {"a created file synced and its directory synced survives",
         [](MemoryFileSystem& f) {
             writeNew(f, "/d/N", "new", true);
             EXPECT_EQ(f.syncDirectory("/d"), 0);
         },
         with({{"/d/N", "new"}})},
        {"a synced rewrite survives", [](MemoryFileSystem& f) { rewrite(f, "/d/A", "changed", true); },
         with({{"/d/A", "changed"}})},
        {"a write after the sync is lost, the synced bytes stay",
         [](MemoryFileSystem& f) {
             rewrite(f, "/d/A", "synced", true);
             // This second rewrite cuts the file to nothing before it writes. Neither step is
             // synced, so the file returns to the last synced bytes and not to the original "a".
             rewrite(f, "/d/A", "later", false);
         },
         with({{"/d/A", "synced"}})},
        {"a truncation not synced is lost",
         [](MemoryFileSystem& f) {
             Handle h = f.open("/d/A", OpenAccess::ReadWrite, false).value;
             EXPECT_EQ(f.truncate(h, 0), 0);
         },
         before},
        {"a removal without its directory sync is undone", [](MemoryFileSystem& f) { EXPECT_EQ(f.remove("/e/B"), 0); },
         before},
        {"a removal with its directory sync holds",
         [](MemoryFileSystem& f) {
             EXPECT_EQ(f.remove("/e/B"), 0);
             EXPECT_EQ(f.syncDirectory("/e"), 0);
         },
         with({{"/e/B", "<gone>"}})},
        {"a rename without directory syncs is undone",
         [](MemoryFileSystem& f) { EXPECT_EQ(f.rename("/d/A", "/e/A2"), 0); }, before},
        {"a rename with both directories synced holds",
         [](MemoryFileSystem& f) {
             EXPECT_EQ(f.rename("/d/A", "/e/A2"), 0);
             // The new name's directory is synced before the old one's. In between, a power loss
             // would leave both names, while the reverse order could leave neither.
             EXPECT_EQ(f.syncDirectory("/e"), 0);
             EXPECT_EQ(f.syncDirectory("/d"), 0);
         },
         with({{"/d/A", "<gone>"}, {"/e/A2", "a"}})},
        {"a rename with only the target directory synced leaves both names",
         [](MemoryFileSystem& f) {
             EXPECT_EQ(f.rename("/d/A", "/e/A2"), 0);
             // The new name in /e is saved, but its removal from /d is not. The old entry
             // therefore comes back, and both names hold "a".
             EXPECT_EQ(f.syncDirectory("/e"), 0);
         },
         with({{"/e/A2", "a"}})},
        {"a replace in one directory holds after its sync",
         [](MemoryFileSystem& f) {
             // The bytes are synced before the replace. Without that, the directory sync would
             // save the name alone, and B could come back without its new text.
             writeNew(f, "/e/TMP", "replacement", true);
             EXPECT_EQ(f.replace("/e/TMP", "/e/B"), 0);
             EXPECT_EQ(f.syncDirectory("/e"), 0);
         },
         with({{"/e/B", "replacement"}})},
        {"a replace not synced leaves the old file",
         [](MemoryFileSystem& f) {
             writeNew(f, "/e/TMP", "replacement", true);
             // Makes TMP itself durable before the replace. When the replace is undone, both names
             // return: TMP with the new text and B with the old.
             EXPECT_EQ(f.syncDirectory("/e"), 0);
             EXPECT_EQ(f.replace("/e/TMP", "/e/B"), 0);
         },
         with({{"/e/TMP", "replacement"}})},
        {"a link not synced vanishes", [](MemoryFileSystem& f) { EXPECT_EQ(f.link("/d/A", "/e/L"), 0); }, before},
        {"a file made by the setup helpers is durable at once", [](MemoryFileSystem& f) { f.writeFile("/f/C", "c"); },
         with({{"/f/C", "c"}})},
    };
    for (const auto& c : cases) {
        MemoryFileSystem f;
        f.writeFile("/d/A", "a");
        f.writeFile("/e/B", "b");
        c.act(f);
        // The power loss throws away what was not synced, and restart then begins a new run. The
        // files are compared only after both.
        f.powerLoss();
        f.restart();
        EXPECT_EQ(f.files(), c.afterPowerLoss) << c.name;
    }
}

TEST(MemoryFileSystemPowerLoss, FollowsACrashAndLetsTheNextRunStart) {
    MemoryFileSystem f;
    f.writeFile("/d/A", "a");
    Handle h = f.open("/d/A", OpenAccess::ReadWrite, false).value;
    EXPECT_TRUE(writeText(f, h, 0, "x").ok());
    f.stopAfterMutations(0);
    // The file already holds "x" from the first write. This one would add a second byte, but no
    // change is allowed any more, so it throws and stores nothing.
    EXPECT_THROW((void)writeText(f, h, 1, "y"), SimulatedCrash);
    EXPECT_EQ(f.readFile("/d/A"), "x");  // what reached the file before the stop
    f.powerLoss();
    EXPECT_EQ(f.readFile("/d/A"), "a");  // ... but was never synced
    f.restart();
    // The handle from before the stop ended with its run, so the next run has to open the file
    // again. The write that follows shows that neither the stop nor the power loss still has an
    // effect.
    Handle again = f.open("/d/A", OpenAccess::ReadWrite, false).value;
    EXPECT_EQ(writeText(f, again, 0, "z").value, 1u);
}

}  // namespace
}  // namespace kwz
