// The real program on the host's own file system when the disk refuses:
// a disk that fills up, a read-only mount, a missing directory. Each ends
// with the fatal line, its detail and exit status 1, and loses nothing.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "support/board_maker.h"
#include "support/failing_fsync.h"
#include "support/file_system_abilities.h"
#include "support/process.h"

namespace kwz {
namespace {

using test::BoardShape;
using test::ProcessResult;
using test::ScratchDir;
using test::Tree;

constexpr std::size_t kPage = 4096;

std::string fatalLine(int code) { return "Unexpected Error Number  " + std::to_string(code) + "  Has Occured!\n"; }

// The fatal line on the error stream, a detail line right after it, status 1.
void expectFatal(const ProcessResult& result, int code) {
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    const std::size_t at = result.err.find(fatalLine(code));
    ASSERT_NE(at, std::string::npos) << "no fatal line for code " << code << " in:\n" << result.err;
    const std::string rest = result.err.substr(at + fatalLine(code).size());
    EXPECT_GT(rest.find('\n'), 0u) << "no detail line after the fatal line:\n" << result.err;
    EXPECT_NE(rest.find('\n'), std::string::npos) << result.err;
}

// Mounts of our own need a mount namespace of our own: whatever happens to
// the test, nothing stays mounted on the host once the process is gone.
std::string privateMountNamespace() {
    static std::string failure = [] {
        if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("making / private: ") + std::strerror(errno);
        }
        return std::string();
    }();
    return failure;
}

class Tmpfs {
public:
    Tmpfs(const test::stdfs::path& at, std::size_t bytes) : at_(at) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) error_ = std::strerror(errno);
    }
    ~Tmpfs() {
        if (error_.empty()) umount2(at_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    const std::string& error() const { return error_; }
    bool makeReadOnly() { return mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    test::stdfs::path at_;
    std::string error_;
};

#define SKIP_UNLESS_MOUNTS_ALLOWED()                                                                   \
    do {                                                                                               \
        const std::string why = privateMountNamespace();                                               \
        if (!why.empty()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN); here " << why; \
    } while (false)

// Fills the file system of `filler` so that exactly `freePages` pages stay free.
void fillLeaving(const test::stdfs::path& filler, std::size_t freePages) {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(kPage, 'F');
    std::size_t written = 0;
    while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) written += kPage;
    const std::size_t keep = written > freePages * kPage ? written - freePages * kPage : 0;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(keep)), 0);
    ::close(fd);
}

Tree boardAfterPlainRun(const BoardShape& shape) {
    ScratchDir dir;
    test::makeBoard(dir.path() / "board", shape);
    const ProcessResult result = test::runKwzmaint(dir.path() / "board", {"1"}, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return test::snapshot(dir.path() / "board");
}

void expectNothingLost(const Tree& before, const Tree& after, const BoardShape& shape) {
    EXPECT_EQ(test::lostByStop(before, after, shape), "");
}

TEST(RealFaults, ADiskThatFillsUpEndsWithCode61AndTheNextRunFinishes) {
    SKIP_UNLESS_MOUNTS_ALLOWED();
    // No displays of an earlier night, so every display the run writes
    // needs a new page, and the disk fills up at a different step for
    // each amount of free space.
    const BoardShape shape{
        .questions = 24, .deletedEvery = 3, .slots = 300, .users = 30, .oldDisplays = false, .seed = 61};
    const Tree expected = boardAfterPlainRun(shape);

    int fullDisks = 0;
    bool completed = false;
    for (std::size_t freePages = 0; freePages < 80 && !completed; ++freePages) {
        SCOPED_TRACE(std::to_string(freePages) + " pages free");
        ScratchDir dir, out;  // the program's output must not need room on the full disk
        Tmpfs disk(dir.path(), 1024 * 1024);
        ASSERT_EQ(disk.error(), "") << "cannot mount a tmpfs";
        const auto board = dir.path() / "board";
        test::makeBoard(board, shape);
        const Tree before = test::snapshot(board);
        fillLeaving(dir.path() / "FILLER", freePages);

        const ProcessResult result = test::runKwzmaint(board, {"1"}, out.path());
        ASSERT_FALSE(result.hung) << result.err;  // one run that never ends is enough
        if (result.exitStatus == 0) {
            EXPECT_EQ(test::treeDifference(test::snapshot(board), expected), "");
            completed = true;
            continue;
        }
        ++fullDisks;
        expectFatal(result, 61);
        expectNothingLost(before, test::snapshot(board), shape);

        // Space again: the next run finishes what this one began.
        test::stdfs::remove(dir.path() / "FILLER");
        const ProcessResult next = test::runKwzmaint(board, {"1"}, out.path());
        EXPECT_EQ(next.exitStatus, 0) << next.err;
        EXPECT_EQ(test::treeDifference(test::snapshot(board), expected), "");
    }
    EXPECT_TRUE(completed) << "the run never had room enough";
    EXPECT_GT(fullDisks, 10) << "the disk filled up at too few places of the run";
}

TEST(RealFaults, AReadOnlyMountEndsWithCode75AndChangesNothing) {
    SKIP_UNLESS_MOUNTS_ALLOWED();
    ScratchDir dir, out;
    Tmpfs disk(dir.path(), 4 * 1024 * 1024);
    ASSERT_EQ(disk.error(), "") << "cannot mount a tmpfs";
    const auto board = dir.path() / "board";
    test::copySampleBoard(board);
    const Tree before = test::snapshot(board);
    ASSERT_TRUE(disk.makeReadOnly());

    const ProcessResult result = test::runKwzmaint(board, {"1"}, out.path());

    expectFatal(result, 75);
    EXPECT_EQ(test::snapshot(board), before);
}

TEST(RealFaults, AMissingDirectoryEndsWithCode76AndLosesNothing) {
    const struct { const char* removed; } cases[] = {{"DATA"}, {"MENUS"}};
    const BoardShape shape{
        .questions = 9, .deletedEvery = 4, .slots = 40, .users = 10, .oldDisplays = true, .seed = 76};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.removed) + " removed");
        ScratchDir dir;
        const auto board = dir.path() / "board";
        test::makeBoard(board, shape);
        const Tree before = test::snapshot(board);
        test::stdfs::remove_all(board / c.removed);

        const ProcessResult result = test::runKwzmaint(board, {"1"}, dir.path());

        expectFatal(result, 76);
        EXPECT_NE(result.err.find(c.removed), std::string::npos) << "the detail names the directory:\n" << result.err;
        const Tree after = test::snapshot(board);
        if (std::string(c.removed) == "MENUS") expectNothingLost(before, after, shape);
        EXPECT_FALSE(after.count("DATA/FILELOCK.KWZ") && after.at("DATA/FILELOCK.KWZ") != "1\r\n")
            << "a lock that is not this node's";
    }
}

// kwzmaint on the board in a child whose every fsync fails with EIO, its
// output kept in outDir; exit status 125 when the filter could not be set.
ProcessResult runWithFailingFsync(const test::stdfs::path& board, const test::stdfs::path& outDir) {
    const std::string out = (outDir / "stdout.txt").string();
    const std::string err = (outDir / "stderr.txt").string();
    const std::string binary = KWZ_BINARY;
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || outFd < 0 || errFd < 0 || chdir(board.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (!test::failEveryFsync(EIO).empty()) _exit(125);
        execl(binary.c_str(), binary.c_str(), "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    ProcessResult result = test::waitForProcess(pid, std::chrono::seconds(60));
    result.out = test::readBytes(out);
    result.err = test::readBytes(err);
    return result;
}

// The run's renames (the lock put in place, the compaction's moves) are
// durable only once their directory is synced: a disk that refuses those
// syncs ends the run with its fatal line, naming the directory, and loses
// nothing.
TEST(RealFaults, ADirectorySyncThatFailsEndsTheRunWithCode75) {
    if (test::underEmulator()) GTEST_SKIP() << "an emulator keeps seccomp to itself";
    const BoardShape shape{.questions = 6, .deletedEvery = 3, .slots = 30, .users = 8, .oldDisplays = true, .seed = 75};
    ScratchDir dir;
    const auto board = dir.path() / "board";
    test::makeBoard(board, shape);
    const Tree before = test::snapshot(board);

    const ProcessResult result = runWithFailingFsync(board, dir.path());

    if (result.exitStatus == 125) GTEST_SKIP() << "no seccomp filter here";
    ASSERT_FALSE(result.hung);
    expectFatal(result, 75);
    EXPECT_NE(result.err.find((board / "DATA").string()), std::string::npos) << result.err;
    expectNothingLost(before, test::snapshot(board), shape);
}

// A file bind-mounted over a stale vote-count file cannot be deleted (EBUSY,
// which the old deletion lets pass); the tally then must not write the
// question's counts into it. Refused at its open, before anything is
// written, whether the file comes from another file system or the board's
// own; --check names it first.
TEST(RealFaults, AFileBindMountedOverADoorFileIsRefusedAndKeptAsItWas) {
    SKIP_UNLESS_MOUNTS_ALLOWED();
    for (bool fromAnotherFileSystem : {true, false}) {
        SCOPED_TRACE(fromAnotherFileSystem ? "from another file system" : "from the board's own");
        ScratchDir dir, elsewhere;
        std::optional<Tmpfs> other;
        if (fromAnotherFileSystem) {
            other.emplace(elsewhere.path(), 1024 * 1024);
            ASSERT_EQ(other->error(), "") << "cannot mount a tmpfs";
        }
        const auto outside = (fromAnotherFileSystem ? elsewhere.path() : dir.path()) / "outside";
        test::writeBytes(outside, "the sysop's own file");
        const auto board = dir.path() / "board";
        test::copySampleBoard(board);
        const auto stale = board / "DATA" / "KWZR3.RND";
        ASSERT_TRUE(test::stdfs::exists(stale));
        ASSERT_EQ(mount(outside.c_str(), stale.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);

        const ProcessResult check = test::runKwzmaint(board, {"--check", "1"}, dir.path());
        EXPECT_EQ(check.exitStatus, 1) << check.out << check.err;
        EXPECT_NE(
            check.out.find("error: question 3, " + stale.string() + ": lies on another device than its directory"),
            std::string::npos)
            << check.out;

        const ProcessResult result = test::runKwzmaint(board, {"1"}, dir.path());
        expectFatal(result, 75);
        EXPECT_NE(result.err.find("another device than its directory"), std::string::npos) << result.err;
        EXPECT_EQ(test::readBytes(outside), "the sysop's own file");
        EXPECT_FALSE(test::stdfs::exists(board / "DATA" / "FILELOCK.KWZ")) << "the lock is released";
        umount2(stale.c_str(), MNT_DETACH);
    }
}

// A FIFO under a door file's name could block an open or a read for ever; the
// run refuses anything that is no ordinary file and ends, losing nothing.
TEST(RealFaults, AFifoUnderADoorFilesNameEndsTheRunInsteadOfHangingIt) {
    if (auto lacking = kwz::test::withoutFifos(std::filesystem::temp_directory_path())) GTEST_SKIP() << *lacking;
    const BoardShape shape{.questions = 6, .deletedEvery = 3, .slots = 30, .users = 8, .oldDisplays = true, .seed = 75};
    for (const char* name : {"syspaths.cfg", "DATA/FILELOCK.KWZ", "DATA/KWZVOTE.QTN", "DATA/USERFILE.DAT",
                             "DATA/KWZVANSR.2", "MENUS/KWZV2.MNU", "MENUS/KWZR2.MNU", "DATA/KWZVOTE.TMP"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const auto board = dir.path() / "board";
        test::makeBoard(board, shape);
        const Tree before = test::snapshot(board);
        test::stdfs::remove(board / name);
        ASSERT_EQ(mkfifo((board / name).c_str(), 0644), 0);

        const ProcessResult result = test::runKwzmaint(board, {"1"}, dir.path(), std::chrono::seconds(60));

        ASSERT_FALSE(result.hung) << "the run hung on a FIFO";
        expectFatal(result, 75);
        // The FIFO is left where it is; standing in for the file it replaced,
        // everything else must be whole.
        Tree after = test::snapshot(board);
        EXPECT_EQ(after[name], "<special>");
        if (before.count(name)) after[name] = before.at(name);
        expectNothingLost(before, after, shape);
    }
}

}  // namespace
}  // namespace kwz
