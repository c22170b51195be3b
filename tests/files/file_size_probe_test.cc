#include <gtest/gtest.h>

#include <cerrno>

#include "dos_fixture.h"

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
    fs.injectFault({FsOp::Length, "", EIO, 0, 1});
    EXPECT_EQ(failureCode([&] { fileSizeProbe(files, "DATA\\X"); }), 75);
    EXPECT_EQ(fileSizeProbe(files, "DATA\\X"), 3);
    EXPECT_FALSE(files.isOpen(2));
    EXPECT_EQ(files.lowestFreeChannel(), 2);
}

TEST_F(FileSizeProbeTest, OtherFailuresAreNotMistakenForAMissingFile) {
    fs.writeFile("/board/DATA/X", "abc");
    EXPECT_EQ(failureCode([&] { fileSizeProbe(files, "NOPE\\X"); }), 76);
    const std::pair<int, int> cases[] = {{EACCES, 75}, {EAGAIN, 70}, {EMFILE, 67}, {EIO, 75}};
    for (const auto& [error, code] : cases) {
        fs.injectFault({FsOp::Open, "", error, 0, 1});
        EXPECT_EQ(failureCode([&] { fileSizeProbe(files, "DATA\\X"); }), code) << "errno " << error;
    }
}

}  // namespace
}  // namespace kwz::test
