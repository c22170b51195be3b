#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "dos_fixture.h"
#include "testing/forwarding_file_system.h"

namespace kwz::test {
namespace {

using FileSizeProbeTest = DosFilesTest;

TEST_F(FileSizeProbeTest, MissingIsMinusOneAndLeavesTheFlagRaised) {
    EXPECT_EQ(fileSizeProbe(files, "DATA\\FILELOCK.KWZ"), -1);
    EXPECT_TRUE(trap.notFoundFlag());
    EXPECT_FALSE(fs.exists("/board/DATA/FILELOCK.KWZ"));
}

TEST_F(FileSizeProbeTest, PresentIsItsLengthWithTheFlagLowered) {
    fs.writeFile("/board/DATA/EMPTY", "");
    fs.writeFile("/board/DATA/kwzvote.qtn", std::string(347, 'q'));
    trap.handle(RunError(53, "open"));
    EXPECT_EQ(fileSizeProbe(files, "DATA\\EMPTY"), 0);
    EXPECT_FALSE(trap.notFoundFlag());
    EXPECT_EQ(fileSizeProbe(files, "DATA\\KWZVOTE.QTN"), 347);
}

TEST_F(FileSizeProbeTest, UsesTheLowestFreeChannelAndFreesIt) {
    fs.writeFile("/board/DATA/X", "abc");
    files.openRecord("DATA\\A", 1, 1, Access::Default);
    files.openRecord("DATA\\B", 3, 1, Access::Default);
    // The probe's own length, not the open's look at it (which only spares reads).
    fs.injectFault({FsOp::Length, "", EIO, 1, 1});
    EXPECT_EQ(failureCode([&] { (void)fileSizeProbe(files, "DATA\\X"); }), 75);
    EXPECT_EQ(fileSizeProbe(files, "DATA\\X"), 3);
    EXPECT_FALSE(files.isOpen(2));
    EXPECT_EQ(files.lowestFreeChannel(), 2);
}

TEST_F(FileSizeProbeTest, OtherFailuresAreNotMistakenForAMissingFile) {
    fs.writeFile("/board/DATA/X", "abc");
    EXPECT_EQ(failureCode([&] { (void)fileSizeProbe(files, "NOPE\\X"); }), 76);
    const std::pair<int, int> cases[] = {{EACCES, 75}, {EAGAIN, 70}, {EMFILE, 67}, {EIO, 75}};
    for (const auto& [error, code] : cases) {
        fs.injectFault({FsOp::Open, "", error, 0, 1});
        EXPECT_EQ(failureCode([&] { (void)fileSizeProbe(files, "DATA\\X"); }), code) << "errno " << error;
    }
}

// The lock another node takes must be seen by the next probe, whatever the
// run itself has done to the directory meanwhile and whatever letter case
// the other node's door gives the name.
TEST(LockProbeTest, ALockAnotherNodeTakesBetweenTwoProbesIsSeen) {
    for (const std::string name : {"FILELOCK.KWZ", "filelock.kwz", "FileLock.Kwz"}) {
        SCOPED_TRACE(name);
        MemoryFileSystem host;
        host.makeDirectory("/board/DATA");
        DriveMap map{host, "/board"};
        ErrorTrap runTrap;
        DosFiles run{host, map, runTrap};
        EXPECT_EQ(fileSizeProbe(run, "DATA\\FILELOCK.KWZ"), -1);
        run.openRecord("DATA\\KWZL0002.TMP", 50, 3, Access::ReadWrite);  // the run's own change
        run.closeChannel(50);
        EXPECT_EQ(fileSizeProbe(run, "DATA\\FILELOCK.KWZ"), -1);
        host.writeFile("/board/DATA/" + name, "5\r\n");
        EXPECT_EQ(fileSizeProbe(run, "DATA\\FILELOCK.KWZ"), 3);
    }
}

struct RaceCase {
    std::string what;
    bool stoppedClock;   // stamps that show no change (all within one tick)
    bool duringTheOpen;  // the other node's lock appears inside the run's own creation, else right after it
};

TEST(LockRaceTest, ALockTakenDuringOrRightAfterTheRunsOwnChangeIsSeen) {
    const RaceCase cases[] = {
        {"during the run's creation", false, true},
        {"during the run's creation, one tick", true, true},
        {"right after the run's creation, one tick", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem memory;
        memory.makeDirectory("/board/DATA");
        ForwardingFileSystem host{memory};
        if (c.stoppedClock) {
            host.stampAsSeen = [](DirectoryStamp& stamp) {
                stamp.words = {1};
                stamp.settled = false;
            };
        }
        DriveMap map{host, "/board"};
        ErrorTrap runTrap;
        DosFiles run{host, map, runTrap};
        auto otherNodeLocks = [&] { memory.writeFile("/board/DATA/filelock.kwz", "5\r\n"); };
        EXPECT_EQ(fileSizeProbe(run, "DATA\\FILELOCK.KWZ"), -1);
        if (c.duringTheOpen) host.duringCreation = otherNodeLocks;
        run.openRecord("DATA\\KWZL0002.TMP", 50, 3, Access::ReadWrite);
        run.closeChannel(50);
        if (!c.duringTheOpen) otherNodeLocks();
        // The run's lock never goes beside the other node's...
        try {
            run.linkFile("DATA\\KWZL0002.TMP", "DATA\\FILELOCK.KWZ");
            ADD_FAILURE() << "linked beside another node's lock";
        } catch (const RunError& error) {
            EXPECT_EQ(error.code(), 58);
        }
        // ... and the probe finds it.
        EXPECT_EQ(fileSizeProbe(run, "DATA\\FILELOCK.KWZ"), 3);
        EXPECT_FALSE(memory.exists("/board/DATA/FILELOCK.KWZ"));
    }
}

}  // namespace
}  // namespace kwz::test
