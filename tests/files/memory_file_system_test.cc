/*
 * Pins how the in-memory file system behaves as a host: bytes at offsets, errno values, entry
 * kinds, shared names and handles. Tests act through calls such as open, writeAt and rename, where
 * errors come back as errno values, and look at the result with readFile, exists and files, which
 * need no handle. The fixture builds a new small tree for each test.
 */
#include "files/memory_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace kwz {
namespace {

using Handle = FileSystem::Handle;

// Uses EXPECT because ASSERT needs a function without a result. After a failed open the test goes
// on with whatever value came back, the message naming the path.
Handle openOrFail(FileSystem& fs, const std::string& path, OpenAccess access, bool create = false) {
    auto opened = fs.open(path, access, create);
    EXPECT_EQ(opened.error, 0) << path;
    return opened.value;
}

// Hands back the whole result, so a caller can check the count written or the error, as with EFBIG
// in the last test.
HostResult<std::size_t> writeText(FileSystem& fs, Handle h, std::uint64_t offset, std::string_view text) {
    return fs.writeAt(h, offset, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Reads up to count bytes and cuts the buffer to the number the host reports, so a short read
// gives a short string. The question marks would show if more bytes were reported than filled in.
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
    MemoryFileSystemTest() {
        // Nine bytes; the offsets and lengths in the tests below are counted from that.
        fs.writeFile("/board/DATA/KWZVOTE.QTN", "questions");
        fs.makeDirectory("/board/MENUS");
    }
    MemoryFileSystem fs;
};

TEST_F(MemoryFileSystemTest, SetupHelpersMakeParentsAndShowEveryFile) {
    fs.writeFile("/a/b/c.txt", "abc");
    EXPECT_EQ(fs.readFile("/a/b/c.txt"), "abc");
    EXPECT_TRUE(fs.exists("/a/b"));
    EXPECT_FALSE(fs.exists("/a/b/d.txt"));
    EXPECT_EQ(fs.readFile("/a/b"), std::nullopt);  // a directory holds no bytes
    EXPECT_EQ(fs.readFile("//board/./DATA/KWZVOTE.QTN"), "questions");
    std::map<std::string, std::string> expected{{"/a/b/c.txt", "abc"}, {"/board/DATA/KWZVOTE.QTN", "questions"}};
    // Directories do not appear here: the empty /board/MENUS is missing from the map.
    EXPECT_EQ(fs.files(), expected);
}

TEST_F(MemoryFileSystemTest, ReadsAndWritesAtOffsets) {
    Handle h = openOrFail(fs, "/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite);
    EXPECT_EQ(readText(fs, h, 0, 4), "ques");
    // Offset 5 of 9 leaves four bytes, so 100 asked for give four and no error.
    EXPECT_EQ(readText(fs, h, 5, 100), "ions");  // short at the end
    EXPECT_EQ(readText(fs, h, 9, 4), "");
    EXPECT_EQ(readText(fs, h, 1000, 4), "");

    auto written = writeText(fs, h, 12, "XY");  // past the end: the gap reads as zero bytes
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(written.value, 2u);
    EXPECT_EQ(fs.length(h).value, 14u);
    // The length is given because a C string would end at the first zero byte. Bytes 9 to 11 are
    // the gap, and 12 + 2 makes 14.
    EXPECT_EQ(fs.readFile("/board/DATA/KWZVOTE.QTN"), std::string("questions\0\0\0XY", 14));

    writeText(fs, h, 0, "Q");
    EXPECT_EQ(fs.truncate(h, 3), 0);
    EXPECT_EQ(fs.readFile("/board/DATA/KWZVOTE.QTN"), "Que");
    // Growing again must not bring back the bytes cut off before: after "Que" come two zero bytes,
    // not "st".
    EXPECT_EQ(fs.truncate(h, 5), 0);
    EXPECT_EQ(fs.readFile("/board/DATA/KWZVOTE.QTN"), std::string("Que\0\0", 5));
    EXPECT_EQ(fs.close(h), 0);
    // A closed handle is no longer known, so the second close fails.
    EXPECT_EQ(fs.close(h), EBADF);
}

TEST_F(MemoryFileSystemTest, OpenCreatesOnlyWhenAskedAndNeverTruncates) {
    EXPECT_EQ(fs.open("/board/DATA/NEW.DAT", OpenAccess::ReadWrite, false).error, ENOENT);
    EXPECT_FALSE(fs.exists("/board/DATA/NEW.DAT"));

    Handle created = openOrFail(fs, "/board/DATA/NEW.DAT", OpenAccess::Write, true);
    EXPECT_EQ(fs.readFile("/board/DATA/NEW.DAT"), "");
    EXPECT_EQ(fs.length(created).value, 0u);

    Handle existing = openOrFail(fs, "/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite, true);
    EXPECT_EQ(fs.length(existing).value, 9u);
}

// Each case runs one call against the fixture's tree and expects one errno.
struct ErrorCase {
    const char* name;
    // Gets the file system to work on, so a case runs on the tree the loop builds for it.
    std::function<int(MemoryFileSystem&)> call;
    int expected;
};

TEST_F(MemoryFileSystemTest, ErrorsAreThoseLinuxGives) {
    const std::string file = "/board/DATA/KWZVOTE.QTN";
    auto openError = [](const std::string& path, bool create) {
        // Copies path and create, because openError's parameters are gone when the loop runs the
        // case.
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
        {"rename a missing file", [](MemoryFileSystem& f) { return f.rename("/board/DATA/NONE", "/board/DATA/X"); }, ENOENT},
        {"rename onto a file", [&](MemoryFileSystem& f) { f.writeFile("/board/DATA/X", ""); return f.rename(file, "/board/DATA/X"); }, EEXIST},
        {"rename onto itself", [&](MemoryFileSystem& f) { return f.rename(file, file); }, EEXIST},
        {"rename onto a directory", [&](MemoryFileSystem& f) { return f.rename(file, "/board/MENUS"); }, EEXIST},
        {"rename into a missing directory", [&](MemoryFileSystem& f) { return f.rename(file, "/board/NODIR/X"); }, ENOENT},
        {"rename a directory into itself", [](MemoryFileSystem& f) { return f.rename("/board", "/board/MENUS/B"); }, EINVAL},
        {"replace a missing file", [](MemoryFileSystem& f) { return f.replace("/board/DATA/NONE", "/board/DATA/X"); }, ENOENT},
        {"replace a directory with a file", [&](MemoryFileSystem& f) { return f.replace(file, "/board/MENUS"); }, EISDIR},
        {"link a missing file", [](MemoryFileSystem& f) { return f.link("/board/DATA/NONE", "/board/DATA/X"); }, ENOENT},
        {"link onto a file", [&](MemoryFileSystem& f) { return f.link(file, file); }, EEXIST},
        {"link a directory", [](MemoryFileSystem& f) { return f.link("/board/MENUS", "/board/M2"); }, EPERM},
        {"list a missing directory", [](MemoryFileSystem& f) { return f.list("/board/NODIR").error; }, ENOENT},
        {"list a file", [&](MemoryFileSystem& f) { return f.list(file).error; }, ENOTDIR},
        {"sync a missing directory", [](MemoryFileSystem& f) { return f.syncDirectory("/board/NODIR"); }, ENOENT},
        {"read a write-only handle", [&](MemoryFileSystem& f) {
             std::uint8_t byte;
             return f.readAt(f.open(file, OpenAccess::Write, false).value, 0, {&byte, 1}).error; }, EBADF},
        {"write a read-only handle", [&](MemoryFileSystem& f) {
             return writeText(f, f.open(file, OpenAccess::Read, false).value, 0, "x").error; }, EBADF},
        {"truncate a read-only handle", [&](MemoryFileSystem& f) {
             // Truncating through a read-only handle gives EINVAL, not the EBADF of a write, as
             // ftruncate does on Linux.
             return f.truncate(f.open(file, OpenAccess::Read, false).value, 0); }, EINVAL},
        {"length of an unknown handle", [](MemoryFileSystem& f) { return f.length(12345).error; }, EBADF},
        {"sync an unknown handle", [](MemoryFileSystem& f) { return f.sync(12345); }, EBADF},
    };
    for (const auto& c : cases) {
        // Each case has a file system of its own, so a file it adds, such as X, cannot change the
        // result of a later case.
        MemoryFileSystem f;
        f.writeFile(file, "questions");
        f.makeDirectory("/board/MENUS");
        EXPECT_EQ(c.call(f), c.expected) << c.name;
        // No call in the table may change the file, whether it is source or target.
        EXPECT_EQ(f.readFile(file), "questions") << c.name;
    }
}

// For stat a missing entry is an answer, with error 0, also when a parent is missing or is a file;
// a creating open gives ENOENT or ENOTDIR there.
TEST_F(MemoryFileSystemTest, StatTellsKindsAndMissingIsNoError) {
    struct Case {
        const char* path;
        EntryKind kind;
    };
    for (auto [path, kind] : {Case{"/board/DATA/KWZVOTE.QTN", EntryKind::File}, Case{"/board/MENUS", EntryKind::Directory},
                              Case{"/", EntryKind::Directory}, Case{"/board/DATA/NONE", EntryKind::Missing},
                              Case{"/nodir/NONE", EntryKind::Missing}, Case{"/board/DATA/KWZVOTE.QTN/x", EntryKind::Missing}}) {
        auto result = fs.stat(path);
        EXPECT_EQ(result.error, 0) << path;
        EXPECT_EQ(result.value, kind) << path;
    }
}

TEST_F(MemoryFileSystemTest, ListGivesNamesWithKinds) {
    fs.writeFile("/board/DATA/b", "");
    auto listed = fs.list("/board/DATA").value;
    EXPECT_TRUE(fs.list("/board/MENUS").value.empty());
    auto root = fs.list("/board").value;
    ASSERT_EQ(listed.size(), 2u);
    // Checked by position, so the test also rests on the order in which list gives the names.
    EXPECT_EQ(listed[0].name, "KWZVOTE.QTN");
    EXPECT_EQ(listed[0].kind, EntryKind::File);
    EXPECT_EQ(listed[1].name, "b");
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].name, "DATA");
    EXPECT_EQ(root[0].kind, EntryKind::Directory);
}

TEST_F(MemoryFileSystemTest, RenameMovesAndReplaceOverwrites) {
    fs.writeFile("/board/MENUS/KWZV2.MNU", "two");
    // rename needs a free target name and gives EEXIST otherwise; replace below overwrites the
    // target.
    EXPECT_EQ(fs.rename("/board/DATA/KWZVOTE.QTN", "/board/MENUS/Q"), 0);
    EXPECT_FALSE(fs.exists("/board/DATA/KWZVOTE.QTN"));
    EXPECT_EQ(fs.readFile("/board/MENUS/Q"), "questions");

    EXPECT_EQ(fs.replace("/board/MENUS/Q", "/board/MENUS/KWZV2.MNU"), 0);
    EXPECT_FALSE(fs.exists("/board/MENUS/Q"));
    EXPECT_EQ(fs.readFile("/board/MENUS/KWZV2.MNU"), "questions");

    EXPECT_EQ(fs.replace("/board/MENUS/KWZV2.MNU", "/board/DATA/NEW"), 0);  // to a free name as well
    EXPECT_EQ(fs.readFile("/board/DATA/NEW"), "questions");
}

TEST_F(MemoryFileSystemTest, LinkedNamesShareOneFile) {
    const std::string first = "/board/DATA/KWZVOTE.QTN", second = "/board/MENUS/COPY";
    ASSERT_EQ(fs.link(first, second), 0);
    Handle h = openOrFail(fs, second, OpenAccess::ReadWrite);
    // Written through the second name's handle and read back by the first, as both names lead to
    // the same bytes.
    writeText(fs, h, 0, "Q");
    EXPECT_EQ(fs.readFile(first), "Questions");

    // Putting a name in place of another name of the same file changes nothing, as rename(2).
    EXPECT_EQ(fs.replace(first, second), 0);
    EXPECT_TRUE(fs.exists(first));
    EXPECT_TRUE(fs.exists(second));

    // Removing one name leaves the file alive as long as another leads to it.
    EXPECT_EQ(fs.remove(first), 0);
    EXPECT_EQ(fs.readFile(second), "Questions");
}

TEST_F(MemoryFileSystemTest, OpenHandleOutlivesItsName) {
    Handle h = openOrFail(fs, "/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite);
    ASSERT_EQ(fs.remove("/board/DATA/KWZVOTE.QTN"), 0);
    // The handle, not the name, keeps the file: it can still be written and read after the
    // removal.
    writeText(fs, h, 0, "Q");
    EXPECT_EQ(readText(fs, h, 0, 3), "Que");
    EXPECT_FALSE(fs.exists("/board/DATA/KWZVOTE.QTN"));
    // A new file of that name is another file.
    Handle fresh = openOrFail(fs, "/board/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite, true);
    // Length 0 shows that the old bytes, still held by h, did not come back with the name.
    EXPECT_EQ(fs.length(fresh).value, 0u);
}

TEST_F(MemoryFileSystemTest, HoldsLargeFiles) {
    // 40 MiB, or 41,943,040 bytes, written below in 640 blocks of 64 KiB.
    const std::size_t size = 40u << 20;
    std::string block(64 * 1024, 'v');
    Handle h = openOrFail(fs, "/board/DATA/KWZVANSR.1", OpenAccess::ReadWrite, true);
    for (std::size_t offset = 0; offset < size; offset += block.size())
        ASSERT_EQ(writeText(fs, h, offset, block).value, block.size());
    EXPECT_EQ(fs.length(h).value, size);
    EXPECT_EQ(readText(fs, h, size - 2, 10), "vv");
    // Offset 2^41 is 2 TiB; the write has to fail before the gap up to it is filled.
    EXPECT_EQ(writeText(fs, h, std::uint64_t{1} << 41, "x").error, EFBIG);  // no terabyte allocation
}

}  // namespace
}  // namespace kwz
