#include "files/text_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "files/tally_channels.h"

namespace kwz::test {
namespace {

struct TextWritingTest : DosFilesTest {
    static constexpr const char* kScreen = "/board/DATA/KWZR1.MNU";
    void openScreen() { files.openText("DATA\\KWZR1.MNU", 33, true); }
};

TEST_F(TextWritingTest, TheFileHoldsExactlyWhatWasWrittenSinceTheOpen) {
    fs.writeFile(kScreen, std::string(600, 'o'));
    openScreen();
    files.closeChannel(33);
    EXPECT_EQ(hostFile(kScreen), "");

    fs.writeFile(kScreen, std::string(600, 'o'));
    openScreen();
    files.textOutput(33).put("AB\r\n");
    files.closeChannel(33);
    EXPECT_EQ(hostFile(kScreen), "AB\r\n");
}

TEST_F(TextWritingTest, OthersSeeTheOldContentsUntilTheFirstBlockIsStored) {
    fs.writeFile(kScreen, "old screen");
    openScreen();
    files.textOutput(33).put(std::string(511, 'a'));
    EXPECT_EQ(hostFile(kScreen), "old screen");
    files.textOutput(33).put("bc");
    EXPECT_EQ(hostFile(kScreen), std::string(511, 'a') + "b");
    files.closeChannel(33);
    EXPECT_EQ(hostFile(kScreen), std::string(511, 'a') + "bc");
}

// The old bytes are written over, not freed first; what lies past the new
// contents goes at the close.
TEST_F(TextWritingTest, ALongerOldFileIsCutToTheNewContentsAtTheClose) {
    fs.writeFile(kScreen, std::string(2000, 'o'));
    openScreen();
    files.textOutput(33).put(std::string(600, 'n'));
    EXPECT_EQ(hostFile(kScreen), std::string(512, 'n') + std::string(1488, 'o'));
    files.closeChannel(33);
    EXPECT_EQ(hostFile(kScreen), std::string(600, 'n'));
}

TEST_F(TextWritingTest, LongWritesAreStoredBlockByBlock) {
    openScreen();
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\r\n";
    files.textOutput(33).put(text);
    EXPECT_EQ(hostFile(kScreen), text.substr(0, text.size() / 512 * 512));
    files.closeChannel(33);
    EXPECT_EQ(hostFile(kScreen), text);
}

TEST_F(TextWritingTest, FileLengthStoresTheBlockFirst) {
    fs.writeFile(kScreen, std::string(600, 'o'));
    openScreen();
    files.textOutput(33).put("ABC");
    EXPECT_EQ(files.fileLength(33), 3);
    EXPECT_EQ(hostFile(kScreen), "ABC");
}

TEST_F(TextWritingTest, ACreatedFileGetsItsUpperCaseNameAndAnExistingOneKeepsItsOwn) {
    files.openText("data\\kwzr2.mnu", 33, true);
    files.closeChannel(33);
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR2.MNU"));

    fs.writeFile("/board/DATA/kwzr3.mnu", "old");
    files.openText("DATA\\KWZR3.MNU", 33, true);
    files.textOutput(33).put("new");
    files.closeChannel(33);
    EXPECT_EQ(hostFile("/board/DATA/kwzr3.mnu"), "new");
    EXPECT_FALSE(fs.exists("/board/DATA/KWZR3.MNU"));
}

TEST_F(TextWritingTest, AFileOpenOnAnotherChannelIsNotOpenedForWriting) {
    fs.writeFile(kScreen, "keep");
    files.openText("DATA\\KWZR1.MNU", 32, false);
    EXPECT_EQ(failureCode([&] { files.openText("data\\kwzr1.mnu", 33, true); }), 55);
    EXPECT_FALSE(files.isOpen(33));
    EXPECT_EQ(hostFile(kScreen), "keep");
}

TEST_F(TextWritingTest, OnlyTextChannelsForWritingTakeText) {
    fs.writeFile("/board/DATA/R.TXT", "r");
    files.openText("DATA\\R.TXT", 32, false);
    files.openRecord("DATA\\REC", 31, 2, Access::Default);
    EXPECT_EQ(failureCode([&] { files.textOutput(32); }), 54);
    EXPECT_EQ(failureCode([&] { files.textOutput(31); }), 54);
    EXPECT_EQ(failureCode([&] { files.textOutput(33); }), 52);
}

TEST_F(TextWritingTest, AFailedStoreIsReportedAndStillFreesTheChannel) {
    const std::pair<FsOp, int> faults[] = {{FsOp::Write, ENOSPC}, {FsOp::Truncate, EIO}, {FsOp::Write, EAGAIN}};
    const int codes[] = {61, 75, 70};
    for (int i = 0; i < 3; ++i) {
        fs.clearFaults();
        fs.writeFile(kScreen, std::string(600, 'o'));  // longer than the new contents: the close cuts it
        openScreen();
        files.textOutput(33).put("AB\r\n");
        fs.injectFault({faults[i].first, "KWZR1", faults[i].second, 0, 1});
        EXPECT_EQ(failureCode([&] { files.closeChannel(33); }), codes[i]);
        EXPECT_FALSE(files.isOpen(33));
    }
}

TEST_F(TextWritingTest, AShortBlockStoreIsADiskFull) {
    openScreen();
    fs.setSpaceLimit(100);
    EXPECT_EQ(failureCode([&] { files.textOutput(33).put(std::string(512, 'x')); }), 61);
}

// One display written as 30 lines of 79 bytes, either block by block or
// with its blocks held back (stored half way and at the end), on a disk
// that fails in a way of its own: what is on disk after the close, the
// first failure and the block it names must not tell the two apart.
struct DisplayOnTroubledDisk {
    struct Trouble {
        std::uint64_t oldLength;
        std::optional<std::uint64_t> badSpot;
        int error = EIO;
        int times = 1;
        std::optional<std::uint64_t> spaceAbove;  // room left beyond the board's bytes
    };

    DisplayOnTroubledDisk(const Trouble& trouble, bool held) {
        fs.makeDirectory("/board/DATA");
        fs.writeFile("/board/DATA/KWZR1.MNU", std::string(trouble.oldLength, 'o'));
        if (trouble.badSpot) fs.injectBadSpot({"KWZR1", *trouble.badSpot, trouble.error, trouble.times});
        if (trouble.spaceAbove) fs.setSpaceLimit(trouble.oldLength + *trouble.spaceAbove);
        files.openText("DATA\\KWZR1.MNU", 33, true);
        TextWriter& writer = TallyChannels(files).textWriter(33);
        if (held) writer.deferBlocks();
        try {
            for (int line = 0; line < 30; ++line) {
                writer.put(std::string(77, static_cast<char>('a' + line % 26)) + "\r\n");
                if (held && line == 14) writer.storeFilled();
            }
            if (held) writer.storeHeld();
        } catch (const RunError& error) {
            failure = std::to_string(error.code()) + " " + error.detail();
            failedBlock = writer.storedBlocks();
        }
        try {
            files.closeChannel(33);
        } catch (const RunError& error) {
            closeFailure = error.detail();
        }
        bytes = fs.readFile("/board/DATA/KWZR1.MNU").value_or("<missing>");
    }

    MemoryFileSystem fs;
    DriveMap drives{fs, "/board"};
    ErrorTrap trap;
    DosFiles files{fs, drives, trap};
    std::string failure;
    std::uint64_t failedBlock = 0;
    std::string closeFailure;
    std::string bytes;
};

TEST(HeldTextBlocks, EndAsBlockByBlockWritesWhateverTheDiskDoes) {
    std::vector<DisplayOnTroubledDisk::Trouble> troubles;
    for (std::uint64_t old : {0, 600, 5000}) {
        troubles.push_back({old, {}, EIO, 1, {}});
        for (std::uint64_t spot : {0, 300, 512, 1024, 1500, 2048, 2369}) {
            for (int error : {EIO, ENOSPC}) {
                troubles.push_back({old, spot, error, 1, {}});
                troubles.push_back({old, spot, error, -1, {}});
            }
        }
        for (std::uint64_t room : {0, 100, 512, 1000, 1536, 2300}) troubles.push_back({old, {}, EIO, 1, room});
    }
    for (const auto& trouble : troubles) {
        SCOPED_TRACE("old " + std::to_string(trouble.oldLength) + ", spot " +
                     std::to_string(trouble.badSpot.value_or(0)) + " (" + std::to_string(trouble.times) + "), room " +
                     std::to_string(trouble.spaceAbove.value_or(0)));
        const DisplayOnTroubledDisk blocks(trouble, false);
        const DisplayOnTroubledDisk held(trouble, true);
        EXPECT_EQ(held.failure, blocks.failure);
        EXPECT_EQ(held.failedBlock, blocks.failedBlock);
        EXPECT_EQ(held.closeFailure, blocks.closeFailure);
        EXPECT_EQ(held.bytes, blocks.bytes);
    }
}

TEST_F(TextWritingTest, HeldBlocksGoInOneRequest) {
    fs.writeFile(kScreen, std::string(5000, 'o'));
    openScreen();
    TextWriter& writer = TallyChannels(files).textWriter(33);
    writer.deferBlocks();
    const std::string text(2000, 'n');
    writer.put(text);
    EXPECT_EQ(hostFile(kScreen), std::string(5000, 'o'));  // others still see the old display
    const std::int64_t before = fs.mutationCount();
    writer.storeHeld();
    EXPECT_EQ(fs.mutationCount(), before + 1);
    EXPECT_EQ(hostFile(kScreen), text + std::string(3000, 'o'));
    files.closeChannel(33);
    EXPECT_EQ(fs.mutationCount(), before + 2);  // the cut; the last part is on disk already
    EXPECT_EQ(hostFile(kScreen), text);
}

}  // namespace
}  // namespace kwz::test
