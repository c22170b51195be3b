#include "files/posix_file_system.h"
#include "files/overlay_file_system.h"
#include "support/deadline.h"
#include "support/failing_fsync.h"
#include "support/file_system_abilities.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace kwz {
namespace {

namespace stdfs = std::filesystem;
using Handle = FileSystem::Handle;

// Hands back the raw result without checking it, since some callers expect an error or a short
// write.
HostResult<std::size_t> writeText(FileSystem& fs, Handle h, std::uint64_t offset, std::string_view text) {
    return fs.writeAt(h, offset, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The result is cut to the bytes really read, so an empty string means that the offset was at or
// past the end.
std::string readText(FileSystem& fs, Handle h, std::uint64_t offset, std::size_t count) {
    std::string buffer(count, '?');
    auto read = fs.readAt(h, offset, {reinterpret_cast<std::uint8_t*>(buffer.data()), count});
    EXPECT_EQ(read.error, 0);
    buffer.resize(read.value);
    return buffer;
}

// Every path under root with its mode, owner and bytes.
std::vector<std::string> snapshotOf(const stdfs::path& root) {
    // Used to show that nothing changed, or that two trees are alike: each entry becomes one line
    // of text, so two snapshots can be compared as plain lists.
    std::vector<std::string> entries;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        // Takes the facts of a symbolic link itself, so replacing a link by the file it points to
        // would change the line.
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::string line = entry.path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        // This question follows links, so a link to a file adds that file's bytes. A FIFO is left
        // out here, which matters because opening one for reading would wait for a writer.
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            line += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        entries.push_back(line);
    }
    // A directory is walked in no particular order; without the sort two equal trees could compare
    // as different.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A fresh temporary directory per test, holding DATA/KWZVOTE.QTN ("questions") and MENUS/.
class PosixFileSystemTest : public ::testing::Test {
protected:
    // mkdtemp writes the name it chose over the X's in the pattern, so root can be set only after
    // the call.
    void SetUp() override {
        std::string pattern = (stdfs::temp_directory_path() / "kwz-posix-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        stdfs::create_directories(root / "DATA");
        stdfs::create_directories(root / "MENUS");
        put("DATA/KWZVOTE.QTN", "questions");
    }
    void TearDown() override {
        // Handles go first, while the files they belong to still exist.
        closeHandles();
        stdfs::remove_all(root);
    }
    void closeHandles() {
        for (Handle h : handles) (void)fs.close(h);  // a test may have closed some itself
        handles.clear();
    }

    std::string path(const std::string& relative) const { return (root / relative).string(); }
    // Writes past the file system under test and cuts an existing file to the new bytes. The
    // stream lives for this one statement, so the bytes have reached the file when put returns.
    void put(const std::string& relative, std::string_view bytes) const {
        std::ofstream(path(relative), std::ios::binary) << bytes;
    }
    // A file that cannot be opened gives an empty string, the same as an empty file, so tests
    // check for existence separately.
    std::string get(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    Handle openOrFail(const std::string& relative, OpenAccess access, bool create = false) {
        auto opened = fs.open(path(relative), access, create);
        EXPECT_EQ(opened.error, 0) << relative;
        // Remembered at once, so that a test which stops at a failed ASSERT still gets its handle
        // closed in TearDown.
        handles.push_back(opened.value);
        return opened.value;
    }

    stdfs::path root;
    PosixFileSystem fs;
    std::vector<Handle> handles;
};

// Goes through one handle from reading to closing, and looks at the file from outside after each
// change as well.
TEST_F(PosixFileSystemTest, ReadsWritesAndTruncatesAtOffsets) {
    Handle h = openOrFail("DATA/KWZVOTE.QTN", OpenAccess::ReadWrite);
    // Offset 5 of "questions" leaves 4 bytes although 100 were asked for: a read stops at the end
    // without an error.
    EXPECT_EQ(readText(fs, h, 5, 100), "ions");
    EXPECT_EQ(readText(fs, h, 9, 4), "");
    // An offset of 2 to the power of 62 still fits a signed 64-bit file offset, so it is merely
    // far past the end: no error, and no bytes.
    EXPECT_EQ(readText(fs, h, std::uint64_t{1} << 62, 4), "");

    // The file ends at 9 and the write begins at 12, so three zero bytes fill the gap and the
    // length becomes 12 + 2 = 14.
    auto written = writeText(fs, h, 12, "XY");
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(written.value, 2u);
    EXPECT_EQ(fs.length(h).value, 14u);
    EXPECT_EQ(get("DATA/KWZVOTE.QTN"), std::string("questions\0\0\0XY", 14));

    EXPECT_EQ(fs.truncate(h, 3), 0);
    EXPECT_EQ(fs.sync(h), 0);
    EXPECT_EQ(get("DATA/KWZVOTE.QTN"), "que");
    EXPECT_EQ(fs.close(h), 0);
    // A handle is worth nothing once closed, and closing it again has to say so.
    EXPECT_EQ(fs.close(h), EBADF);
}

TEST_F(PosixFileSystemTest, ReadsAndWritesBeyondFourGigabytes) {
    if (auto lacking = kwz::test::withoutSparseFiles(root)) GTEST_SKIP() << *lacking;
    // Sparse, so it costs no disk: record offsets of huge files must not wrap.
    Handle h = openOrFail("DATA/KWZVANSR.1", OpenAccess::ReadWrite, true);
    const std::uint64_t far = (std::uint64_t{1} << 32) + 7;
    ASSERT_EQ(writeText(fs, h, far, "vote").value, 4u);
    EXPECT_EQ(fs.length(h).value, far + 4);
    EXPECT_EQ(readText(fs, h, far - 1, 10), std::string("\0vote", 5));
}

TEST_F(PosixFileSystemTest, OpenCreatesOnlyWhenAskedNeverTruncatesAndClosesOnExec) {
    // Without the create flag a missing file is an error, and the check after it makes sure that
    // the failed open left no empty file behind.
    EXPECT_EQ(fs.open(path("DATA/NEW.DAT"), OpenAccess::ReadWrite, false).error, ENOENT);
    EXPECT_FALSE(stdfs::exists(path("DATA/NEW.DAT")));
    Handle created = openOrFail("DATA/NEW.DAT", OpenAccess::Write, true);
    EXPECT_EQ(fs.length(created).value, 0u);
    EXPECT_TRUE(stdfs::exists(path("DATA/NEW.DAT")));

    // The create flag on a file that exists must not empty it: the length is still the 9 bytes of
    // "questions".
    Handle existing = openOrFail("DATA/KWZVOTE.QTN", OpenAccess::Read, true);
    EXPECT_EQ(fs.length(existing).value, 9u);
    // No descriptor may leak into a child process.
    EXPECT_TRUE(::fcntl(static_cast<int>(existing), F_GETFD) & FD_CLOEXEC);
    // The handle is the descriptor's number, so the kernel can be asked directly. The create flag
    // must not have widened the access: reading was asked for, and reading is what the descriptor
    // allows.
    EXPECT_EQ(::fcntl(static_cast<int>(existing), F_GETFL) & O_ACCMODE, O_RDONLY);
}

// An open that may create its file tells what it found as an open of the
// file alone would: the length of one that was there, the refusal of what
// may not be opened; only a file it made itself is known empty unasked.
TEST_F(PosixFileSystemTest, AnOpenThatMayCreateKnowsWhatItFoundOrMade) {
    if (auto lacking = kwz::test::withoutFifos(root)) GTEST_SKIP() << *lacking;
    if (auto lacking = kwz::test::withoutHardLinks(root)) GTEST_SKIP() << *lacking;
    put("DATA/FULL.RND", "12345678");
    put("DATA/LINKED.RND", "");
    stdfs::create_hard_link(path("DATA/LINKED.RND"), path("DATA/SECOND.RND"));
    // A FUSE mount (bindfs) tells the second name only once the count it keeps runs out (a second).
    for (int i = 0; i < 500 && stdfs::hard_link_count(path("DATA/LINKED.RND")) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(stdfs::hard_link_count(path("DATA/LINKED.RND")), 2u);
    ASSERT_EQ(::mkfifo(path("DATA/PIPE.RND").c_str(), 0644), 0);
    stdfs::create_directory(path("DATA/DIR.RND"));
    struct Case {
        const char* file;
        int error;
        std::uint64_t length;
    };
    const Case cases[] = {
        {"DATA/NEW.RND", 0, 0},       {"DATA/FULL.RND", 0, 8},     {"DATA/LINKED.RND", EMLINK, 0},
        {"DATA/PIPE.RND", EINVAL, 0}, {"DATA/DIR.RND", EISDIR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto opened = fs.open(path(c.file), OpenAccess::ReadWrite, true);
        EXPECT_EQ(opened.error, c.error);
        if (!opened.ok()) continue;
        EXPECT_EQ(fs.length(opened.value).value, c.length);
        // The stamp asked right after the open is the file's, as asked later.
        auto first = fs.fileStamp(opened.value);
        auto again = fs.fileStamp(opened.value);
        ASSERT_TRUE(first.ok() && again.ok());
        EXPECT_TRUE(first.value.sameAs(again.value));
        EXPECT_EQ(first.value.words.at(2), c.length);
        EXPECT_EQ(fs.close(opened.value), 0);
    }
    EXPECT_EQ(get("DATA/FULL.RND"), "12345678");
    EXPECT_TRUE(stdfs::exists(path("DATA/NEW.RND")));
}

TEST_F(PosixFileSystemTest, ErrorsOfTheHost) {
    if (auto lacking = kwz::test::withoutFifos(root)) GTEST_SKIP() << *lacking;
    if (auto lacking = kwz::test::withoutHardLinks(root)) GTEST_SKIP() << *lacking;
    ASSERT_EQ(::mkfifo(path("DATA/FIFO").c_str(), 0666), 0);
    const std::string file = path("DATA/KWZVOTE.QTN");
    put("DATA/OTHER", "other");
    Handle readOnly = openOrFail("DATA/KWZVOTE.QTN", OpenAccess::Read);
    Handle writeOnly = openOrFail("DATA/KWZVOTE.QTN", OpenAccess::Write);
    auto openError = [&](const std::string& relative, bool create) {
        return [=, this] { return fs.open(path(relative), OpenAccess::ReadWrite, create).error; };
    };
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    std::vector<Case> cases{
        {"open a missing file", openError("DATA/NONE", false), ENOENT},
        {"create in a missing directory", openError("NODIR/NEW", true), ENOENT},
        {"create below a file", openError("DATA/KWZVOTE.QTN/NEW", true), ENOTDIR},
        {"open a directory", openError("DATA", false), EISDIR},
        {"open a FIFO, which must not hang", openError("DATA/FIFO", false), EINVAL},
        {"remove a missing file", [&] { return fs.remove(path("DATA/NONE")); }, ENOENT},
        {"remove a directory", [&] { return fs.remove(path("MENUS")); }, EISDIR},
        {"rename a missing file", [&] { return fs.rename(path("DATA/NONE"), path("DATA/X")); }, ENOENT},
        {"rename onto a file", [&] { return fs.rename(file, path("DATA/OTHER")); }, EEXIST},
        {"rename into a missing directory", [&] { return fs.rename(file, path("NODIR/X")); }, ENOENT},
        {"link onto a file", [&] { return fs.link(file, path("DATA/OTHER")); }, EEXIST},
        {"list a missing directory", [&] { return fs.list(path("NODIR")).error; }, ENOENT},
        {"list a file", [&] { return fs.list(file).error; }, ENOTDIR},
        {"sync a missing directory", [&] { return fs.syncDirectory(path("NODIR")); }, ENOENT},
        {"read a write-only handle",
         [&] {
             std::uint8_t byte;
             return fs.readAt(writeOnly, 0, {&byte, 1}).error;
         },
         EBADF},
        {"write a read-only handle", [&] { return writeText(fs, readOnly, 0, "x").error; }, EBADF},
        {"truncate a read-only handle", [&] { return fs.truncate(readOnly, 0); }, EINVAL},
        {"an impossible handle", [&] { return fs.length(-1).error; }, EBADF},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
    EXPECT_EQ(get("DATA/KWZVOTE.QTN"), "questions");
    EXPECT_EQ(get("DATA/OTHER"), "other");
}

TEST_F(PosixFileSystemTest, StatAndListTellKinds) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(root)) GTEST_SKIP() << *lacking;
    if (auto lacking = kwz::test::withoutFifos(root)) GTEST_SKIP() << *lacking;
    ASSERT_EQ(::mkfifo(path("DATA/FIFO").c_str(), 0666), 0);
    stdfs::create_symlink(path("DATA/KWZVOTE.QTN"), path("DATA/LINK"));
    stdfs::create_symlink(path("MENUS"), path("DATA/DIRLINK"));
    stdfs::create_symlink(path("DATA/NONE"), path("DATA/DANGLING"));
    struct Case {
        const char* name;
        EntryKind kind;
    };
    const std::vector<Case> cases{{"KWZVOTE.QTN", EntryKind::File},
                                  {"LINK", EntryKind::File},
                                  {"DIRLINK", EntryKind::Directory},
                                  {"FIFO", EntryKind::Other}};
    for (const auto& c : cases) EXPECT_EQ(fs.stat(path("DATA/") + c.name).value, c.kind) << c.name;
    for (const char* missing : {"DATA/NONE", "NODIR/NONE", "DATA/KWZVOTE.QTN/X", "DATA/DANGLING"}) {
        auto result = fs.stat(path(missing));
        EXPECT_EQ(result.error, 0) << missing;
        EXPECT_EQ(result.value, EntryKind::Missing) << missing;
    }

    auto listed = fs.list(path("DATA"));
    ASSERT_EQ(listed.error, 0);
    std::map<std::string, EntryKind> kinds;
    for (const auto& e : listed.value) kinds[e.name] = e.kind;
    std::map<std::string, EntryKind> expected{{"DANGLING", EntryKind::Other}};
    for (const auto& c : cases) expected[c.name] = c.kind;
    EXPECT_EQ(kinds, expected);
}

TEST_F(PosixFileSystemTest, RenameReplaceAndLink) {
    if (auto lacking = kwz::test::withoutHardLinks(root)) GTEST_SKIP() << *lacking;
    put("MENUS/KWZV2.MNU", "two");
    EXPECT_EQ(fs.rename(path("DATA/KWZVOTE.QTN"), path("MENUS/Q")), 0);
    EXPECT_FALSE(stdfs::exists(path("DATA/KWZVOTE.QTN")));
    EXPECT_EQ(get("MENUS/Q"), "questions");

    EXPECT_EQ(fs.replace(path("MENUS/Q"), path("MENUS/KWZV2.MNU")), 0);
    EXPECT_FALSE(stdfs::exists(path("MENUS/Q")));
    EXPECT_EQ(get("MENUS/KWZV2.MNU"), "questions");

    EXPECT_EQ(fs.link(path("MENUS/KWZV2.MNU"), path("DATA/SECOND")), 0);
    Handle h = openOrFail("DATA/SECOND", OpenAccess::Read);
    EXPECT_EQ(readText(fs, h, 0, 9), "questions");
    EXPECT_EQ(fs.syncDirectory(path("DATA")), 0);
}

// A directory's sync reaches the disk itself: with the host's fsync made to
// fail, the call says so, while a file's data sync goes on.
TEST_F(PosixFileSystemTest, ADirectorySyncIsTheHostsFsyncOfTheDirectory) {
    Handle file = openOrFail("DATA/KWZVOTE.QTN", OpenAccess::ReadWrite);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string why = test::failEveryFsync(EIO);
        const int results[3] = {why.empty() ? 0 : -1, fs.syncDirectory(path("DATA")), fs.sync(file)};
        [[maybe_unused]] auto n = ::write(answer[1], results, sizeof results);
        ::_exit(0);
    }
    int results[3] = {};
    const auto got = ::read(answer[0], results, sizeof results);
    ::waitpid(child, nullptr, 0);
    ::close(answer[0]);
    ::close(answer[1]);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof results));
    if (results[0] != 0) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(results[1], EIO) << "the directory was not synced";
    EXPECT_EQ(results[2], 0);
}

// A door file reached through a link could be a file outside the board:
// never through a symbolic link, never written while it has a second name.
TEST_F(PosixFileSystemTest, LinksAreNotFollowedAndSecondNamesNotWritten) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(root)) GTEST_SKIP() << *lacking;
    if (auto lacking = kwz::test::withoutHardLinks(root)) GTEST_SKIP() << *lacking;
    put("DATA/OUTSIDE", "outside");
    stdfs::create_symlink(path("DATA/OUTSIDE"), path("MENUS/KWZR1.MNU"));
    stdfs::create_symlink(path("DATA/NOWHERE"), path("MENUS/KWZR2.MNU"));
    stdfs::create_hard_link(path("DATA/OUTSIDE"), path("MENUS/KWZV1.MNU"));
    stdfs::create_directory_symlink(path("MENUS"), path("LINKED"));
    struct Case {
        const char* file;
        OpenAccess access;
        bool create;
        int error;
    };
    const Case cases[] = {
        {"MENUS/KWZR1.MNU", OpenAccess::Read, false, ELOOP},
        {"MENUS/KWZR1.MNU", OpenAccess::Write, true, ELOOP},
        {"MENUS/KWZR2.MNU", OpenAccess::Write, true, ELOOP},  // nothing is made where it points
        {"MENUS/KWZV1.MNU", OpenAccess::Read, false, 0},
        {"MENUS/KWZV1.MNU", OpenAccess::Write, false, EMLINK},
        {"MENUS/KWZV1.MNU", OpenAccess::ReadWrite, true, EMLINK},
        {"LINKED/KWZV1.MNU", OpenAccess::Read, false, 0},  // a linked directory is followed
        {"LINKED/KWZR9.MNU", OpenAccess::Write, true, 0},
    };
    for (const Case& c : cases) {
        auto opened = fs.open(path(c.file), c.access, c.create);
        EXPECT_EQ(opened.error, c.error) << c.file << " access " << static_cast<int>(c.access);
        if (opened.ok()) {
            EXPECT_EQ(fs.close(opened.value), 0);
        }
    }
    EXPECT_EQ(get("DATA/OUTSIDE"), "outside");
    EXPECT_FALSE(stdfs::exists(path("DATA/NOWHERE")));
    EXPECT_TRUE(stdfs::exists(path("MENUS/KWZR9.MNU")));
    EXPECT_NE(fs.errorText(ELOOP).find("symbolic link"), std::string::npos);
    EXPECT_NE(fs.errorText(EMLINK).find("more than one hard link"), std::string::npos);
}

TEST_F(PosixFileSystemTest, InspectTellsLinksWithoutFollowingThem) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(root)) GTEST_SKIP() << *lacking;
    if (auto lacking = kwz::test::withoutHardLinks(root)) GTEST_SKIP() << *lacking;
    put("DATA/OUTSIDE", "outside");
    stdfs::create_symlink(path("DATA/OUTSIDE"), path("MENUS/KWZR1.MNU"));
    stdfs::create_symlink(path("DATA/NOWHERE"), path("MENUS/KWZR2.MNU"));
    stdfs::create_hard_link(path("DATA/KWZVOTE.QTN"), path("MENUS/KWZV1.MNU"));

    const FileFacts question = fs.inspect(path("DATA/KWZVOTE.QTN")).value;
    EXPECT_EQ(question.kind, EntryKind::File);
    EXPECT_FALSE(question.symbolicLink);
    EXPECT_EQ(question.links, 2u);
    EXPECT_EQ(question.size, 9u);
    EXPECT_EQ(question.inode, fs.inspect(path("MENUS/KWZV1.MNU")).value.inode);
    const auto age = std::chrono::system_clock::now() - question.modified;
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(1));

    const FileFacts linked = fs.inspect(path("MENUS/KWZR1.MNU")).value;
    EXPECT_TRUE(linked.symbolicLink);
    EXPECT_EQ(linked.kind, EntryKind::File);
    EXPECT_NE(linked.inode, fs.inspect(path("DATA/OUTSIDE")).value.inode);
    const FileFacts dangling = fs.inspect(path("MENUS/KWZR2.MNU")).value;
    EXPECT_TRUE(dangling.symbolicLink);
    EXPECT_EQ(dangling.kind, EntryKind::Missing);

    auto missing = fs.inspect(path("DATA/NONE"));
    EXPECT_TRUE(missing.ok());
    EXPECT_EQ(missing.value.kind, EntryKind::Missing);
    EXPECT_EQ(fs.inspect(path("DATA")).value.kind, EntryKind::Directory);
}

// The lock is the kernel's: another process is kept out until the holder
// closes it or dies, however it dies.
TEST_F(PosixFileSystemTest, ADirectoryLockKeepsOtherHoldersOutUntilItsHolderEnds) {
    auto first = fs.lockDirectory(path("DATA"));
    ASSERT_EQ(first.error, 0);
    // Even the same object in the same process is refused a second lock, so the lock belongs to
    // the handle and not to the process.
    EXPECT_EQ(fs.lockDirectory(path("DATA")).error, EWOULDBLOCK);
    EXPECT_EQ(fs.lockDirectory(path("NONE")).error, ENOENT);
    EXPECT_EQ(fs.lockDirectory(path("DATA/KWZVOTE.QTN")).error, ENOTDIR);
    EXPECT_FALSE(stdfs::exists(path("DATA/NONE")));
    // The directory holds just KWZVOTE.QTN, so a lock file left beside it would make this 2.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(path("DATA")), {}), 1) << "the lock creates no file";

    // A child process that takes the lock and is killed while holding it.
    ASSERT_EQ(fs.close(first.value), 0);
    // Lets the child report when it has tried for the lock. Without it the parent might look
    // before the child got that far.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The first lock was released before this point. Had the parent kept it, the child would have
    // been refused and would answer "n".
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child makes a file system of its own, as a separate program would, and then stays in
        // pause with the lock held until it is killed.
        PosixFileSystem own;
        const bool locked = own.lockDirectory(path("DATA")).ok();
        [[maybe_unused]] auto n = ::write(ready[1], locked ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    // Waits until the child has written its byte. From here on the lock is known to be taken, or
    // the answer says that it is not.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(fs.lockDirectory(path("DATA")).error, EWOULDBLOCK);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL lets no code of the child run, so nothing but the kernel can have given the lock
    // back. The waitpid before this makes sure the child has ended, so the lock is not asked for
    // too early.
    auto after = fs.lockDirectory(path("DATA"));
    EXPECT_EQ(after.error, 0);
    if (after.ok()) {
        EXPECT_EQ(fs.close(after.value), 0);
    }
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(PosixFileSystemTest, CopyOwnershipGivesTheModelsModeAndGroup) {
    if (auto lacking = kwz::test::withoutOwners(root)) GTEST_SKIP() << *lacking;
    put("DATA/KWZVOTE.TMP", "new");
    ASSERT_EQ(::chmod(path("DATA/KWZVOTE.QTN").c_str(), 0640), 0);
    ASSERT_EQ(::chmod(path("DATA/KWZVOTE.TMP").c_str(), 0600), 0);
    // A group of the user's own other than the file's, where there is one.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    struct stat before {};
    ASSERT_EQ(::stat(path("DATA/KWZVOTE.QTN").c_str(), &before), 0);
    const auto other = std::find_if(groups.begin(), groups.end(), [&](gid_t g) { return g != before.st_gid; });
    if (other != groups.end()) {
        ASSERT_EQ(::chown(path("DATA/KWZVOTE.QTN").c_str(), static_cast<uid_t>(-1), *other), 0);
    }

    EXPECT_EQ(fs.copyOwnership(path("DATA/KWZVOTE.QTN"), path("DATA/KWZVOTE.TMP")), 0);
    struct stat model {
    }, copy{};
    ASSERT_EQ(::stat(path("DATA/KWZVOTE.QTN").c_str(), &model), 0);
    ASSERT_EQ(::stat(path("DATA/KWZVOTE.TMP").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(copy.st_gid, model.st_gid);
    EXPECT_EQ(copy.st_uid, model.st_uid);
    EXPECT_EQ(fs.copyOwnership(path("DATA/NONE"), path("DATA/KWZVOTE.TMP")), ENOENT);
    if (::geteuid() == 0) {
        // Root may give any owner: the copy takes the model's, not root's.
        ASSERT_EQ(::chown(path("DATA/KWZVOTE.QTN").c_str(), 4242, 4343), 0);
        EXPECT_EQ(fs.copyOwnership(path("DATA/KWZVOTE.QTN"), path("DATA/KWZVOTE.TMP")), 0);
        ASSERT_EQ(::stat(path("DATA/KWZVOTE.TMP").c_str(), &copy), 0);
        EXPECT_EQ(copy.st_uid, 4242u);
        EXPECT_EQ(copy.st_gid, 4343u);
    }
}

// A file the run makes takes its directory's owner as the directory stands
// after the file was made, whatever an earlier look at the directory told:
// a sysop may hand the board to another user while the run goes on.
TEST_F(PosixFileSystemTest, AFileMadeTakesTheOwnerItsDirectoryHasNow) {
    if (auto lacking = kwz::test::withoutOwners(root)) GTEST_SKIP() << *lacking;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    const std::string data = path("DATA");
    auto make = [&](const char* name) {
        auto opened = fs.open(path(name), OpenAccess::ReadWrite, true);
        EXPECT_EQ(opened.error, 0) << name;
        EXPECT_EQ(fs.ownLikeItsDirectory(opened.value, data), 0) << name;
        EXPECT_EQ(fs.close(opened.value), 0);
    };
    auto ownerOf = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat(path(name).c_str(), &st), 0) << name;
        return std::pair<uid_t, gid_t>(st.st_uid, st.st_gid);
    };
    ASSERT_EQ(::chown(data.c_str(), 4321, 4322), 0);
    make("DATA/KWZR1.RND");
    EXPECT_EQ(ownerOf("DATA/KWZR1.RND"), std::make_pair(uid_t{4321}, gid_t{4322}));

    // Handed over with no look at the directory since the first file was made.
    ASSERT_EQ(::chown(data.c_str(), 4323, 4324), 0);
    make("DATA/KWZR2.RND");
    EXPECT_EQ(ownerOf("DATA/KWZR2.RND"), std::make_pair(uid_t{4323}, gid_t{4324}));

    // Handed over after a stamp looked at the directory, before the file was made.
    (void)fs.directoryStamp(data);
    ASSERT_EQ(::chown(data.c_str(), 4325, 4326), 0);
    make("DATA/KWZR3.RND");
    EXPECT_EQ(ownerOf("DATA/KWZR3.RND"), std::make_pair(uid_t{4325}, gid_t{4326}));

    // Back to root's own: a file root makes is root's, and stays so.
    ASSERT_EQ(::chown(data.c_str(), 0, 0), 0);
    make("DATA/KWZR4.RND");
    EXPECT_EQ(ownerOf("DATA/KWZR4.RND"), std::make_pair(uid_t{0}, gid_t{0}));
}

// The door's files may carry the set-group-id or sticky bit (a board
// directory shared by a group): a copy put in their place keeps every bit.
TEST_F(PosixFileSystemTest, CopyOwnershipKeepsTheSetIdAndStickyBits) {
    if (auto lacking = kwz::test::withoutModes(root)) GTEST_SKIP() << *lacking;
    put("DATA/KWZVOTE.TMP", "new");
    for (const mode_t mode : {02660, 01644, 03640, 04644, 06755, 0600}) {
        SCOPED_TRACE(std::to_string(mode));
        ASSERT_EQ(::chmod(path("DATA/KWZVOTE.TMP").c_str(), 0600), 0);
        ASSERT_EQ(::chmod(path("DATA/KWZVOTE.QTN").c_str(), mode), 0);
        struct stat model {};
        ASSERT_EQ(::stat(path("DATA/KWZVOTE.QTN").c_str(), &model), 0);
        ASSERT_EQ(model.st_mode & 07777, mode) << "the host keeps these bits on a file of the user's own";

        EXPECT_EQ(fs.copyOwnership(path("DATA/KWZVOTE.QTN"), path("DATA/KWZVOTE.TMP")), 0);

        struct stat copy {};
        ASSERT_EQ(::stat(path("DATA/KWZVOTE.TMP").c_str(), &copy), 0);
        EXPECT_EQ(copy.st_mode & 07777, mode);
    }
}

// renameByLink is a free function, called here directly so that it is tested whichever way rename
// itself takes. A target that exists must stop it, with both files left as they were.
TEST_F(PosixFileSystemTest, RenameByLinkNeverReplaces) {
    put("DATA/OTHER", "other");
    EXPECT_EQ(renameByLink(path("DATA/KWZVOTE.QTN"), path("DATA/OTHER")), EEXIST);
    EXPECT_EQ(get("DATA/KWZVOTE.QTN"), "questions");
    EXPECT_EQ(get("DATA/OTHER"), "other");
    EXPECT_EQ(renameByLink(path("DATA/NONE"), path("DATA/X")), ENOENT);

    EXPECT_EQ(renameByLink(path("DATA/KWZVOTE.QTN"), path("MENUS/Q")), 0);
    // Linking alone would leave the file under both names, so the old one has to be gone as well.
    EXPECT_FALSE(stdfs::exists(path("DATA/KWZVOTE.QTN")));
    EXPECT_EQ(get("MENUS/Q"), "questions");

    // A directory cannot be hard-linked: it still moves, and still never over a name.
    stdfs::create_directories(root / "SUB");
    // The target here is a file and the source a directory; the answer must still be EEXIST, as
    // for two files.
    EXPECT_EQ(renameByLink(path("SUB"), path("MENUS/Q")), EEXIST);
    EXPECT_EQ(renameByLink(path("SUB"), path("MOVED")), 0);
    EXPECT_TRUE(stdfs::is_directory(path("MOVED")));
}

// Asks each length after a different step: straight after the file's own open, after the open of
// another file, after a write and after a truncation. The file is open several times over, so a
// change made through one handle has to show in the others.
TEST_F(PosixFileSystemTest, ALengthIsTheFilesAsItStandsAfterAnyOtherCall) {
    put("DATA/OTHER", "other");
    Handle writer = openOrFail("DATA/KWZVOTE.QTN", OpenAccess::ReadWrite);
    Handle other = openOrFail("DATA/OTHER", OpenAccess::Read);
    Handle reader = openOrFail("DATA/KWZVOTE.QTN", OpenAccess::Read);
    EXPECT_EQ(fs.length(reader).value, 9u);  // right after its open
    Handle again = openOrFail("DATA/KWZVOTE.QTN", OpenAccess::Read);
    EXPECT_EQ(fs.length(other).value, 5u);  // another file's, not the one just opened
    EXPECT_TRUE(writeText(fs, writer, 9, "++").ok());
    // This handle was opened when the file had 9 bytes; two were added through another handle
    // since. A length kept from the open would still say 9.
    EXPECT_EQ(fs.length(again).value, 11u);
    Handle last = openOrFail("DATA/KWZVOTE.QTN", OpenAccess::Read);
    EXPECT_EQ(fs.truncate(writer, 2), 0);
    // The same the other way round: 11 bytes at the open, 2 after the truncation through the
    // writer.
    EXPECT_EQ(fs.length(last).value, 2u);
}

// The deepest stack the program builds, a dry run's overlay over the host,
// must still fit the stamp with the overlay's own word.
TEST_F(PosixFileSystemTest, AnOverlayOverTheHostStillStampsDirectories) {
    OverlayFileSystem over{fs};
    auto stamp = over.directoryStamp(path("DATA"));
    ASSERT_EQ(stamp.error, 0);
    EXPECT_EQ(stamp.value.words.size(), fs.directoryStamp(path("DATA")).value.words.size() + 1);
}

// A directory's times move in steps, so two changes close together can leave the same times. A
// stamp therefore also says whether its times have settled, and the test demands a visible
// difference only if the earlier stamp had.
TEST_F(PosixFileSystemTest, ADirectoryStampShowsEveryChangeOnceTheTimesHaveSettled) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The order is fixed: the rename needs the file that the creation made, and the removal needs
    // the name that the rename gave it.
    const Case cases[] = {
        {"a creation", [&] { put("DATA/NEW", ""); }},
        {"a rename", [&] { ASSERT_EQ(fs.rename(path("DATA/NEW"), path("DATA/NEWER")), 0); }},
        {"a removal", [&] { ASSERT_EQ(fs.remove(path("DATA/NEWER")), 0); }},
    };
    for (const auto& c : cases) {
        auto before = fs.directoryStamp(path("DATA"));
        ASSERT_EQ(before.error, 0) << c.what;
        // Two stamps with no change between them must be the same, or callers would see changes
        // where there were none.
        EXPECT_TRUE(fs.directoryStamp(path("DATA")).value.sameAs(before.value)) << c.what;
        // Read before the change, with the other reading taken after the second stamp, so the
        // difference is at least as long as the time between the change and that stamp.
        timespec started{};
        ::clock_gettime(CLOCK_REALTIME, &started);
        c.change();
        auto after = fs.directoryStamp(path("DATA"));
        timespec ended{};
        ::clock_gettime(CLOCK_REALTIME, &ended);
        ASSERT_EQ(after.error, 0) << c.what;
        // If the first stamp had not settled, equal stamps prove nothing and are accepted; if it
        // had, the change must show.
        EXPECT_TRUE(!before.value.settled || !after.value.sameAs(before.value)) << c.what;
        // Changed a moment ago, so not settled (unless the test was held up for longer than that).
        const auto elapsed = (ended.tv_sec - started.tv_sec) * 1'000'000'000L + (ended.tv_nsec - started.tv_nsec);
        // 40 ms lies below the 49 ms that the table for directoryTimesSettled still counts as
        // unsettled, so within this time the answer has to be no.
        if (elapsed < 40'000'000L) {
            EXPECT_FALSE(after.value.settled) << c.what;
        }
    }
    // A stamp also tells one directory from another, so a stamp kept for the wrong path does not
    // pass as unchanged.
    EXPECT_FALSE(fs.directoryStamp(path("DATA")).value.sameAs(fs.directoryStamp(path("MENUS")).value));
    EXPECT_EQ(fs.directoryStamp(path("NODIR")).error, ENOENT);
    EXPECT_EQ(fs.directoryStamp(path("DATA/KWZVOTE.QTN")).error, ENOTDIR);
}

// An early count stands on a file's stamp: a rewrite in place that keeps
// the length, with its modification time even put back as it was, must
// still show, through the run's handle and the workers' alike.
TEST_F(PosixFileSystemTest, AFileStampShowsASameLengthRewriteWithItsTimeSetBack) {
    if (auto lacking = kwz::test::withoutChangeTimes(root)) GTEST_SKIP() << *lacking;
    put("DATA/KWZVANSR.1", "1122");
    const std::string votes = path("DATA/KWZVANSR.1");
    Handle run = openOrFail("DATA/KWZVANSR.1", OpenAccess::Read);
    auto worker = fs.aheadReads()->open(votes);
    ASSERT_EQ(worker.error, 0);
    // A stamp is trusted once settled: long enough for times of whole seconds too.
    for (int i = 0; i < 400 && !fs.fileStamp(run).value.settled; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const FileStamp before = fs.fileStamp(run).value;
    ASSERT_TRUE(before.settled);
    ASSERT_TRUE(fs.aheadReads()->stamp(worker.value).value.sameAs(before));
    struct stat old {};
    ASSERT_EQ(::stat(votes.c_str(), &old), 0);

    const int door = ::open(votes.c_str(), O_WRONLY);
    ASSERT_GE(door, 0);
    ASSERT_EQ(::pwrite(door, "3", 1, 3), 1);
    ::close(door);
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, votes.c_str(), times, 0), 0);

    EXPECT_FALSE(fs.fileStamp(run).value.sameAs(before));
    EXPECT_FALSE(fs.aheadReads()->stamp(worker.value).value.sameAs(before));
    fs.aheadReads()->close(worker.value);
}

struct SettleCase {
    const char* what;
    // Both times are compared with one fixed moment in the test, so the outcome does not depend on
    // the real clock.
    timespec modified;
    timespec changed;
    bool settled;
};

// The answers as another user would get them: a child process takes the
// user and group nobody (when this runs as root; else the test's own user).
struct PermissionCase {
    // Relative to the test's root. The four answers are compared as a short text such as "rw-o",
    // with a dash for each no.
    const char* path;
    bool read, write, moveOrRemove, ownedByUser;
};

// Puts the answers in the order read, write, move or remove, owned. An error becomes text as well,
// so it can never equal an expected answer.
std::string permissionsSeen(PosixFileSystem& fs, const std::string& path) {
    auto got = fs.permissions(path);
    if (!got.ok()) return std::string("error ") + std::strerror(got.error);
    return std::string(got.value.read ? "r" : "-") + (got.value.write ? "w" : "-") +
           (got.value.moveOrRemove ? "m" : "-") + (got.value.ownedByUser ? "o" : "-");
}

TEST_F(PosixFileSystemTest, PermissionsAreThoseOfTheUserItRunsAsAndChangeNothing) {
    if (auto lacking = kwz::test::withoutOwners(root)) GTEST_SKIP() << *lacking;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to answer as another user";
    const uid_t nobody = 65534;
    stdfs::create_directories(root / "SHARED");
    put("SHARED/ROOTS.MNU", "r");
    put("SHARED/NOBODYS.MNU", "n");
    put("DATA/NOBODYS.DAT", "n");
    ASSERT_EQ(::chown(path("SHARED/NOBODYS.MNU").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(path("DATA/NOBODYS.DAT").c_str(), nobody, nobody), 0);
    ::chmod(root.c_str(), 0755);
    ::chmod(path("DATA").c_str(), 0755);     // the board's directory, not nobody's to change
    ::chmod(path("SHARED").c_str(), 01777);  // anyone may create, only owners remove
    ::chmod(path("DATA/KWZVOTE.QTN").c_str(), 0644);
    const PermissionCase cases[] = {
        {"DATA", true, false, false, false},
        {"DATA/KWZVOTE.QTN", true, false, false, false},
        {"DATA/NOBODYS.DAT", true, true, false, true},  // its own, in a directory it cannot change
        {"SHARED", true, true, false, false},
        {"SHARED/ROOTS.MNU", true, false, false, false},  // sticky: not its own
        {"SHARED/NOBODYS.MNU", true, true, true, true},
    };
    const auto before = snapshotOf(root);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setegid(nobody) != 0 || ::seteuid(nobody) != 0) ::_exit(100);
        int failed = 0;
        for (const auto& c : cases) {
            const std::string want = std::string(c.read ? "r" : "-") + (c.write ? "w" : "-") +
                                     (c.moveOrRemove ? "m" : "-") + (c.ownedByUser ? "o" : "-");
            if (permissionsSeen(fs, path(c.path)) != want) {
                std::fprintf(stderr, "%s: %s, expected %s\n", c.path, permissionsSeen(fs, path(c.path)).c_str(),
                             want.c_str());
                ++failed;
            }
        }
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the lines above";
    // The administrator may do everything, and owns what root made.
    EXPECT_EQ(permissionsSeen(fs, path("DATA/KWZVOTE.QTN")), "rwmo");
    EXPECT_EQ(permissionsSeen(fs, path("SHARED/NOBODYS.MNU")), "rwm-");
    auto facts = fs.permissions(path("SHARED/NOBODYS.MNU"));
    EXPECT_EQ(facts.value.owner, nobody);
    EXPECT_EQ(facts.value.group, nobody);
    EXPECT_EQ(fs.permissions(path("DATA/MISSING")).error, ENOENT);
    EXPECT_EQ(fs.permissions(path("DATA/KWZVOTE.QTN/X")).error, ENOENT);
    EXPECT_EQ(snapshotOf(root), before);
}

// The descriptors this process has open, by number.
std::vector<std::string> openDescriptors() {
    // Reading the directory takes a descriptor too, and it appears in its own list. With the same
    // files open it gets the same number each time, so two lists are equal when nothing was left
    // open between them.
    std::vector<std::string> fds;
    for (const auto& entry : stdfs::directory_iterator("/proc/self/fd")) fds.push_back(entry.path().filename());
    std::sort(fds.begin(), fds.end());
    return fds;
}

// Those open now that were not open before: what the file system kept. One
// that was open before and is gone now is not the file system's (a test
// runner's inherited descriptor can go while the test runs).
std::vector<std::string> descriptorsOpenedSince(const std::vector<std::string>& before) {
    std::vector<std::string> kept;
    const auto now = openDescriptors();
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(kept));
    return kept;
}

// Each listed without the place it sits in.
std::vector<std::string> snapshotUnder(const stdfs::path& root) {
    // The root stands at the start of each line, so cutting it off leaves the order as it was, and
    // trees at different places can be compared.
    std::vector<std::string> entries = snapshotOf(root);
    for (auto& entry : entries) entry.erase(0, root.string().size());
    return entries;
}

struct DeletionCase {
    const char* what;
    // Run once for each of two directories, so it has to build the same thing wherever it is
    // called.
    std::function<void(const stdfs::path& dir)> make;  // what stands at dir/KWZR1.RND
    int error;
};

TEST_F(PosixFileSystemTest, ADeletionFreedInBackgroundAnswersAndLeavesTheDirectoryAsThePlainOne) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(root)) GTEST_SKIP() << *lacking;
    if (auto lacking = kwz::test::withoutHardLinks(root)) GTEST_SKIP() << *lacking;
    if (auto lacking = kwz::test::withoutFifos(root)) GTEST_SKIP() << *lacking;
    const std::string eightBlocks(8 * 4096, 'v');
    const auto file = [](const stdfs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; };
    // clang-format off
    const DeletionCase cases[] = {
        {"a file with data",      [&](const stdfs::path& d) { file(d / "KWZR1.RND", eightBlocks); }, 0},
        {"an empty file",         [&](const stdfs::path& d) { file(d / "KWZR1.RND", ""); }, 0},
        {"one of two names",      [&](const stdfs::path& d) { file(d / "OTHER", eightBlocks);
                                                              stdfs::create_hard_link(d / "OTHER", d / "KWZR1.RND"); }, 0},
        {"a link to a file",      [&](const stdfs::path& d) { file(d / "OTHER", eightBlocks);
                                                              stdfs::create_symlink("OTHER", d / "KWZR1.RND"); }, 0},
        {"a link to nothing",     [&](const stdfs::path& d) { stdfs::create_symlink("NONE", d / "KWZR1.RND"); }, 0},
        {"a FIFO",                [&](const stdfs::path& d) { ASSERT_EQ(::mkfifo((d / "KWZR1.RND").c_str(), 0644), 0); }, 0},
        {"nothing",               [&](const stdfs::path&) {}, ENOENT},
        {"a directory",           [&](const stdfs::path& d) { stdfs::create_directory(d / "KWZR1.RND"); }, EISDIR},
        {"a file in a directory", [&](const stdfs::path& d) { stdfs::create_directory(d / "KWZR1.RND");
                                                              file(d / "KWZR1.RND" / "X", eightBlocks); }, EISDIR},
    };
    // clang-format on
    const auto fdsBefore = openDescriptors();
    PosixFileSystem plain;
    fs.freeDeletedInBackground(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const stdfs::path plainDir = root / "plain" / c.what;
        const stdfs::path asideDir = root / "aside" / c.what;
        for (const auto& dir : {plainDir, asideDir}) {
            stdfs::create_directories(dir);
            c.make(dir);
        }
        EXPECT_EQ(plain.remove((plainDir / "KWZR1.RND").string()), c.error);
        EXPECT_EQ(fs.remove((asideDir / "KWZR1.RND").string()), c.error);
        // At once, before anything is freed: the name is gone or stays as with the plain deletion.
        EXPECT_EQ(snapshotUnder(asideDir), snapshotUnder(plainDir));
    }
    fs.freeDeletedInBackground(false);
    EXPECT_EQ(descriptorsOpenedSince(fdsBefore), std::vector<std::string>{});
}

// The file system's closer threads, by name (an emulator has threads of its own).
std::size_t closerThreads() {
    std::size_t count = 0;
    for (const auto& task : stdfs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "kwz-closer") ++count;
    }
    return count;
}

// The first deletions are freed on the caller's thread and timed; only when
// they were slow do the rest go to the closers.
TEST_F(PosixFileSystemTest, FreeingWhereSlowHandsOverOnlyAfterSlowFirstFrees) {
    // Elsewhere no deletion is held aside, however slow.
    if (auto lacking = kwz::test::withoutLocalFreeing(root)) GTEST_SKIP() << *lacking;
    struct Case {
        const char* what;
        std::chrono::nanoseconds slowFree;
        bool aside;
    };
    const Case cases[] = {
        {"every free counts as slow", std::chrono::nanoseconds(0), true},
        {"no free counts as slow", std::chrono::hours(1), false},
    };
    const std::string eightBlocks(8 * 4096, 'v');
    const int files = PosixFileSystem::kTimedFrees + 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fdsBefore = openDescriptors();
        for (int n = 1; n <= files; ++n) put("DATA/KWZR" + std::to_string(n) + ".RND", eightBlocks);
        PosixFileSystem timed(c.slowFree);
        timed.freeDeleted(DeletedFreeing::WhereSlow);
        for (int n = 1; n <= files; ++n) {
            ASSERT_EQ(timed.remove(path("DATA/KWZR" + std::to_string(n) + ".RND")), 0);
            EXPECT_FALSE(stdfs::exists(path("DATA/KWZR" + std::to_string(n) + ".RND")));
            // The timed ones are freed here, whatever the verdict.
            if (n == PosixFileSystem::kTimedFrees) {
                EXPECT_EQ(closerThreads(), 0u);
            }
        }
        // A closer names itself once it runs: waited for a moment, not hoped for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (c.aside && closerThreads() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(closerThreads() > 0, c.aside);
        timed.freeDeleted(DeletedFreeing::Here);
        EXPECT_EQ(descriptorsOpenedSince(fdsBefore), std::vector<std::string>{});
    }
}

// Holds the rule against fixed times: both the modified and the changed time must lie far enough
// back, so that a change made now would be sure to get a later one.
TEST(DirectoryTimesSettled, OnlyWhenANewChangeWouldGetOtherTimes) {
    // The moment is 1000.5 seconds. A time of 1000.44 is thus 60 ms old and settled, one of
    // 1000.451 is 49 ms old and not.
    const timespec now{1000, 500'000'000};
    // Times without a fraction may come from a file system that keeps whole seconds, so they need
    // longer: 2.5 s is not enough, 4.5 s is. A time ahead of the clock never counts as settled,
    // and one recent time is enough for a no, whichever of the two it is.
    const SettleCase cases[] = {
        {"both 60 ms ago", {1000, 440'000'000}, {1000, 440'000'000}, true},
        {"both 10 ms ago", {1000, 490'000'000}, {1000, 490'000'000}, false},
        {"both 49 ms ago", {1000, 451'000'000}, {1000, 451'000'000}, false},
        {"across a second, 60 ms ago", {999, 940'000'000}, {999, 940'000'000}, true},
        {"modified long ago, changed 10 ms ago", {900, 1}, {1000, 490'000'000}, false},
        {"changed long ago, modified 10 ms ago", {1000, 490'000'000}, {900, 1}, false},
        {"whole seconds, 2.5 s ago", {998, 0}, {998, 0}, false},
        {"whole seconds, 4.5 s ago", {996, 0}, {996, 0}, true},
        {"ahead of the clock", {1000, 600'000'000}, {1000, 600'000'000}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(directoryTimesSettled(c.modified, c.changed, now), c.settled) << c.what;
}

TEST(PosixFileSystemErrorText, IsTheHostsMessage) {
    PosixFileSystem fs;
    // The words are those of the host's C library for these two errors, and are compared in full.
    EXPECT_EQ(fs.errorText(ENOENT), "No such file or directory");
    EXPECT_EQ(fs.errorText(ENOSPC), "No space left on device");
}

// A full disk, on a small tmpfs of its own (needs the right to mount).
class PosixFullDiskTest : public PosixFileSystemTest {
protected:
    // The mount covers the MENUS directory made by the base class. Where mounting is refused the
    // test is skipped, but TearDown still runs and must then not unmount anything, which is what
    // the flag is for.
    void SetUp() override {
        PosixFileSystemTest::SetUp();
        if (::mount("tmpfs", path("MENUS").c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        // The order counts: a file system with open files on it cannot be unmounted, so handles
        // and waiting deletions go first. The directory itself can be removed only after the mount
        // is gone from it.
        closeHandles();
        fs.freeDeletedInBackground(false);  // nothing held on the disk it unmounts
        if (mounted) ::umount(path("MENUS").c_str());
        PosixFileSystemTest::TearDown();
    }
    bool mounted = false;
};

// Offers 256 KiB to a disk of 64 KiB. The first write reports how much fitted and no error; only
// the next one, with no room left at all, fails with ENOSPC.
TEST_F(PosixFullDiskTest, AWriteThatFillsTheDiskIsShortThenFails) {
    Handle h = openOrFail("MENUS/KWZR1.MNU", OpenAccess::Write, true);
    std::string big(256 * 1024, 'r');
    auto first = writeText(fs, h, 0, big);
    EXPECT_EQ(first.error, 0);
    EXPECT_GT(first.value, 0u);
    EXPECT_LT(first.value, big.size());
    // Goes on exactly where the short write ended, as a caller would that tries to write the rest.
    auto second = writeText(fs, h, first.value, "more");
    EXPECT_EQ(second.error, ENOSPC);
    EXPECT_EQ(second.value, 0u);
}

// The deleted file's room is free by the time the disk is next written,
// however far the closer has got: else the next file would be cut short.
TEST_F(PosixFullDiskTest, RoomOfAFileDeletedInBackgroundIsThereForTheNextWrite) {
    // A full disk waits for the files deleted in background to be freed.
    const test::Deadline freed(std::chrono::seconds(30), "freeing the deleted files");
    const std::string most(40 * 1024, 'r');  // of 64 KiB: one such file at a time
    const auto fdsBefore = openDescriptors();
    put("MENUS/KWZR0.MNU", most);
    fs.freeDeletedInBackground(true);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string last = "MENUS/KWZR" + std::to_string(round % 2) + ".MNU";
        const std::string next = "MENUS/KWZR" + std::to_string(1 - round % 2) + ".MNU";
        ASSERT_EQ(fs.remove(path(last)), 0);
        auto opened = fs.open(path(next), OpenAccess::Write, true);
        ASSERT_EQ(opened.error, 0);
        auto written = writeText(fs, opened.value, 0, most);
        EXPECT_EQ(written.error, 0);
        EXPECT_EQ(written.value, most.size());
        EXPECT_EQ(fs.close(opened.value), 0);
    }
    // A disk that stays full once everything is freed is full as before.
    fs.freeDeletedInBackground(false);  // the test's own writes must find the room
    stdfs::remove(path("MENUS/KWZR0.MNU"));
    put("MENUS/KWZR1.MNU", most);
    put("MENUS/KWZR2.MNU", std::string(4096, 's'));
    fs.freeDeletedInBackground(true);
    ASSERT_EQ(fs.remove(path("MENUS/KWZR2.MNU")), 0);
    Handle h = openOrFail("MENUS/KWZR3.MNU", OpenAccess::Write, true);
    auto written = writeText(fs, h, 0, most);
    EXPECT_EQ(written.error, 0);
    EXPECT_EQ(written.value, 64u * 1024 - most.size());
    closeHandles();
    fs.freeDeletedInBackground(false);
    EXPECT_EQ(descriptorsOpenedSince(fdsBefore), std::vector<std::string>{});
}

// The same for the names a disk has room for: a deleted file's inode is
// free again by the time the next file is created.
TEST_F(PosixFullDiskTest, TheInodeOfAFileDeletedInBackgroundIsThereForTheNextCreation) {
    const test::Deadline freed(std::chrono::seconds(30), "freeing the deleted files");
    // Room for the directory itself and two files.
    ASSERT_EQ(::mount(nullptr, path("MENUS").c_str(), nullptr, MS_REMOUNT, "size=64k,nr_inodes=3"), 0)
        << std::strerror(errno);
    const auto fdsBefore = openDescriptors();
    put("MENUS/KWZR0.MNU", "votes");
    put("MENUS/KEPT", "votes");
    fs.freeDeletedInBackground(true);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string last = "MENUS/KWZR" + std::to_string(round % 2) + ".MNU";
        const std::string next = "MENUS/KWZR" + std::to_string(1 - round % 2) + ".MNU";
        ASSERT_EQ(fs.remove(path(last)), 0);
        auto created = fs.open(path(next), OpenAccess::Write, true);
        ASSERT_EQ(created.error, 0);
        EXPECT_EQ(writeText(fs, created.value, 0, "votes").value, 5u);
        EXPECT_EQ(fs.close(created.value), 0);
    }
    EXPECT_EQ(fs.open(path("MENUS/KWZR9.MNU"), OpenAccess::Write, true).error, ENOSPC);  // full all the same
    fs.freeDeletedInBackground(false);
    EXPECT_EQ(descriptorsOpenedSince(fdsBefore), std::vector<std::string>{});
}

TEST_F(PosixFullDiskTest, ADeletionRefusedByTheDiskIsToldAsThePlainOneAndHoldsNothing) {
    put("MENUS/KWZR1.MNU", "votes");
    ASSERT_EQ(::mount(nullptr, path("MENUS").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const auto fdsBefore = openDescriptors();
    fs.freeDeletedInBackground(true);
    EXPECT_EQ(fs.remove(path("MENUS/KWZR1.MNU")), EROFS);
    EXPECT_EQ(descriptorsOpenedSince(fdsBefore), std::vector<std::string>{});  // not even while on
    fs.freeDeletedInBackground(false);
    EXPECT_EQ(get("MENUS/KWZR1.MNU"), "votes");
}

// A file system without owners and modes shows every file alike and refuses
// any change: a file that already looks like its model is asked nothing.
// (An immutable file refuses every change as such a disk does, root too.)
TEST_F(PosixFileSystemTest, CopyOwnershipAsksNothingOfAFileThatAlreadyMatches) {
    put("DATA/KWZVOTE.TMP", "copy");
    ::chmod(path("DATA/KWZVOTE.QTN").c_str(), 0640);
    ::chmod(path("DATA/KWZVOTE.TMP").c_str(), 0640);
    const std::string immutable = "chattr +i '" + path("DATA/KWZVOTE.TMP") + "' 2>/dev/null";
    if (::geteuid() != 0 || std::system(immutable.c_str()) != 0)
        GTEST_SKIP() << "needs root and a file system with immutable files";
    const int matching = fs.copyOwnership(path("DATA/KWZVOTE.QTN"), path("DATA/KWZVOTE.TMP"));
    ::chmod(path("DATA/KWZVOTE.QTN").c_str(), 0600);
    const int differing = fs.copyOwnership(path("DATA/KWZVOTE.QTN"), path("DATA/KWZVOTE.TMP"));
    EXPECT_EQ(std::system(("chattr -i '" + path("DATA/KWZVOTE.TMP") + "'").c_str()), 0);
    EXPECT_EQ(matching, 0);
    EXPECT_EQ(differing, EPERM) << "a mode that differs is still set, and its refusal told";
}

TEST_F(PosixFileSystemTest, CreateNewMakesAFileOnlyWhereNothingIs) {
    if (auto lacking = kwz::test::withoutSymbolicLinks(root)) GTEST_SKIP() << *lacking;
    auto made = fs.createNew(path("DATA/FILELOCK.KWZ"));
    ASSERT_EQ(made.error, 0);
    handles.push_back(made.value);
    EXPECT_EQ(writeText(fs, made.value, 0, "2\r\n").value, 3u);
    EXPECT_EQ(get("DATA/FILELOCK.KWZ"), "2\r\n");

    EXPECT_EQ(fs.createNew(path("DATA/FILELOCK.KWZ")).error, EEXIST);
    EXPECT_EQ(fs.createNew(path("DATA/KWZVOTE.QTN")).error, EEXIST);
    EXPECT_EQ(get("DATA/KWZVOTE.QTN"), "questions");
    stdfs::create_symlink(path("DATA/NOWHERE"), path("DATA/DANGLING"));
    EXPECT_EQ(fs.createNew(path("DATA/DANGLING")).error, EEXIST) << "a link is never followed to make its target";
    EXPECT_FALSE(stdfs::exists(path("DATA/NOWHERE")));
}

// A FUSE mount of its own (bindfs, as root): it has hard links but no
// RENAME_NOREPLACE, and keeps a file's attributes cached for a moment.
class PosixBindfsTest : public PosixFileSystemTest {
protected:
    void SetUp() override {
        PosixFileSystemTest::SetUp();
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "mounting bindfs needs root and /dev/fuse";
        stdfs::create_directories(root / "mnt");
        const std::string mount = "bindfs '" + path("DATA") + "' '" + path("mnt") + "' >/dev/null 2>&1";
        if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "bindfs is not installed or cannot mount here";
        mounted = true;
    }
    void TearDown() override {
        closeHandles();
        if (mounted) ::umount2(path("mnt").c_str(), MNT_DETACH);
        PosixFileSystemTest::TearDown();
    }
    bool mounted = false;
};

// The rename falls back to a second name and the removal of the first; the
// host's cached count still says two names, but the file has one, made by
// this very rename: it is written, not refused as a second name.
TEST_F(PosixBindfsTest, AFileJustRenamedByLinkIsOpenedForWriting) {
    put("DATA/KWZR5.MNU", "five");
    ASSERT_EQ(fs.rename(path("mnt/KWZR5.MNU"), path("mnt/KWZR4.MNU")), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path("mnt/KWZR4.MNU").c_str(), &st), 0);
    if (st.st_nlink == 1) GTEST_SKIP() << "this mount tells the new count at once";
    auto opened = fs.open(path("mnt/KWZR4.MNU"), OpenAccess::Write, false);
    EXPECT_EQ(opened.error, 0) << fs.errorText(opened.error);
    if (opened.ok()) handles.push_back(opened.value);
    EXPECT_EQ(get("DATA/KWZR4.MNU"), "five");
    EXPECT_FALSE(stdfs::exists(path("DATA/KWZR5.MNU")));
}

}  // namespace
}  // namespace kwz
