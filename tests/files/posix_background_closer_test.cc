#include "files/posix_background_closer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/deadline.h"

namespace kwz {
namespace {

// A drain waits for the closer's threads: should none ever start, the test
// fails after this rather than hang.
constexpr std::chrono::seconds kCloserGiven{30};

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Descriptors of pipes, both ends; the test hands some over and keeps the rest.
std::vector<int> openPipes(int pairs) {
    std::vector<int> fds;
    for (int i = 0; i < pairs; ++i) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        fds.insert(fds.end(), {ends[0], ends[1]});
    }
    return fds;
}

// The closer's own threads, by name: an emulator (qemu-user) starts and ends
// threads of its own in the process at any time.
std::size_t closerThreads() {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "kwz-closer") ++count;
    }
    return count;
}

// A joined thread can stay listed for a moment under an emulator, whose own
// end of the thread follows the one the program sees.
bool closersGone() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (closerThreads() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void closeAll(const std::vector<int>& fds) {
    for (int fd : fds) ::close(fd);
}

TEST(BackgroundCloser, ADrainReturnsOnceEveryDescriptorHandedOverIsClosed) {
    const test::Deadline closed(kCloserGiven, "closing by the background closer");
    BackgroundCloser closer;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<int> fds = openPipes(200);
        std::vector<int> kept;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (i % 2 == 0) {
                closer.hand(fds[i]);
            } else {
                kept.push_back(fds[i]);
            }
        }
        EXPECT_TRUE(closer.drain());
        for (std::size_t i = 0; i < fds.size(); i += 2) EXPECT_FALSE(isOpen(fds[i])) << fds[i];
        for (int fd : kept) EXPECT_TRUE(isOpen(fd)) << fd;
        closeAll(kept);
    }
}

TEST(BackgroundCloser, ADrainTellsWhetherAnythingWasHandedOverSinceTheLastOne) {
    const test::Deadline closed(kCloserGiven, "closing by the background closer");
    BackgroundCloser closer;
    EXPECT_FALSE(closer.drain());  // never started
    const std::vector<int> fds = openPipes(2);
    closer.hand(fds[0]);
    EXPECT_TRUE(closer.drain());
    EXPECT_FALSE(closer.drain());
    closer.hand(fds[1]);
    closer.hand(fds[2]);
    closer.stop();
    EXPECT_FALSE(closer.drain());  // the stop drained them
    EXPECT_FALSE(isOpen(fds[2]));
    closer.hand(fds[3]);  // after a stop the thread starts again
    EXPECT_TRUE(closer.drain());
    for (int fd : fds) EXPECT_FALSE(isOpen(fd)) << fd;
}

TEST(BackgroundCloser, ItsStopAndItsEndCloseEverythingStillHandedOverAndEndItsThreads) {
    const test::Deadline closed(kCloserGiven, "closing by the background closer");
    ASSERT_TRUE(closersGone());
    const std::vector<int> fds = openPipes(100);
    {
        BackgroundCloser closer;
        closer.hand(fds[0]);
        ASSERT_TRUE(closer.drain());
        EXPECT_GT(closerThreads(), 0u);  // the count below can see a closer
        for (std::size_t i = 1; i < fds.size() / 2; ++i) closer.hand(fds[i]);
        closer.stop();
        EXPECT_TRUE(closersGone());
        for (std::size_t i = 0; i < fds.size() / 2; ++i) EXPECT_FALSE(isOpen(fds[i])) << fds[i];
        for (std::size_t i = fds.size() / 2; i < fds.size(); ++i) closer.hand(fds[i]);
    }
    EXPECT_TRUE(closersGone());
    for (int fd : fds) EXPECT_FALSE(isOpen(fd)) << fd;
}

}  // namespace
}  // namespace kwz
