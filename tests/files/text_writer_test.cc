/*
 * Drives the text output channels of DosFiles against a simulated host file system and compares
 * the host file byte for byte between steps. Output reaches the host in blocks of 512 bytes; what
 * is left over goes out at closeChannel or when fileLength is asked, so the tests look at the file
 * before and after these calls. Refusals and failures are checked by their numeric codes.
 * DisplayOnTroubledDisk builds a disk of its own, writes a whole display in its constructor and
 * keeps the outcome in fields, which the table of the last test compares.
 */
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
    // The DOS name resolves to kScreen, so a test can seed or read the host file directly while
    // channel 33 is open. The final true asks for writing.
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
    // 511 bytes are one short of a block and are held back. Of the next two, b fills the block and
    // sends it out, and c waits for the close.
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
    // 600 new bytes are one block of 512 and 88 held back, so 2000 - 512 = 1488 old bytes still
    // show behind the block.
    EXPECT_EQ(hostFile(kScreen), std::string(512, 'n') + std::string(1488, 'o'));
    files.closeChannel(33);
    EXPECT_EQ(hostFile(kScreen), std::string(600, 'n'));
}

TEST_F(TextWritingTest, LongWritesAreStoredBlockByBlock) {
    openScreen();
    std::string text;
    // The lines come to 10 * 8 + 90 * 9 + 200 * 10 = 2890 bytes: 5 blocks, 2560 bytes, go out at
    // once and 330 wait for the close.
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
    // The call also cuts off the 600 old bytes, so length and host file agree at 3 while the
    // channel is still open.
    EXPECT_EQ(files.fileLength(33), 3);
    EXPECT_EQ(hostFile(kScreen), "ABC");
}

TEST_F(TextWritingTest, ACreatedFileGetsItsUpperCaseNameAndAnExistingOneKeepsItsOwn) {
    files.openText("data\\kwzr2.mnu", 33, true);
    files.closeChannel(33);
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR2.MNU"));

    // The old file is found whatever its case and written under its stored name; a second file in
    // upper case must not appear beside it.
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

// Wherever the other channel lies, the highest among them.
TEST_F(TextWritingTest, AFileOpenOnAnyChannelIsNotOpenedForWritingOnAnother) {
    for (Channel holder : {1, 254, 255}) {
        SCOPED_TRACE("held on channel " + std::to_string(holder));
        DosFiles fresh{fs, drives, trap};
        fs.writeFile(kScreen, "keep");
        fresh.openText("DATA\\KWZR1.MNU", holder, false);
        // The writer must be a channel other than the holder, hence 2 when the holder is 1.
        const Channel writer = holder == 1 ? 2 : 1;
        EXPECT_EQ(failureCode([&] { fresh.openText("data\\kwzr1.mnu", writer, true); }), 55);
        EXPECT_FALSE(fresh.isOpen(writer));
        EXPECT_EQ(failureCode([&] { fresh.deleteFile("DATA\\KWZR1.MNU"); }), 55);
        EXPECT_EQ(hostFile(kScreen), "keep");
        fresh.closeChannel(holder);
    }
}

TEST_F(TextWritingTest, OnlyTextChannelsForWritingTakeText) {
    fs.writeFile("/board/DATA/R.TXT", "r");
    files.openText("DATA\\R.TXT", 32, false);
    files.openRecord("DATA\\REC", 31, 2, Access::Default);
    // An open channel of the wrong kind gives 54, whether it reads text or holds records; a
    // channel that was not opened gives 52.
    EXPECT_EQ(failureCode([&] { files.textOutput(32); }), 54);
    EXPECT_EQ(failureCode([&] { files.textOutput(31); }), 54);
    EXPECT_EQ(failureCode([&] { files.textOutput(33); }), 52);
}

TEST_F(TextWritingTest, AFailedStoreIsReportedAndStillFreesTheChannel) {
    const std::pair<FsOp, int> faults[] = {{FsOp::Write, ENOSPC}, {FsOp::Truncate, EIO}, {FsOp::Write, EAGAIN}};
    // Fault i must come out as code i: ENOSPC as 61, EIO as 75, EAGAIN as 70.
    const int codes[] = {61, 75, 70};
    for (int i = 0; i < 3; ++i) {
        fs.clearFaults();
        fs.writeFile(kScreen, std::string(600, 'o'));  // longer than the new contents: the close cuts it
        openScreen();
        files.textOutput(33).put("AB\r\n");
        // The fault is set only after the put, whose 4 bytes are still held back, so it strikes
        // inside the close. The channel must come free even so, since the next round opens it
        // again.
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

// One display written as 30 lines of 79 bytes (4 whole blocks and 322
// bytes) on a disk that fails in a way of its own. A block that cannot be
// stored ends the writing at the line that filled it, with that block's own
// failure; the blocks before it are on disk, the old bytes past them stay
// until a close that stores the rest, and the close tries the failed block
// once more, since the lines written until then are to reach the file.
struct DisplayOnTroubledDisk {
    static constexpr int kLines = 30;

    struct Trouble {
        std::uint64_t oldLength;
        std::optional<std::uint64_t> badSpot;
        int error = EIO;
        // With 1 the retry at the close gets through; the table below uses -1 for a spot that
        // fails for good.
        int times = 1;
        std::optional<std::uint64_t> spaceAbove;  // room left beyond the board's bytes
    };

    static std::string text() {
        std::string all;
        for (int line = 0; line < kLines; ++line) all += std::string(77, static_cast<char>('a' + line % 26)) + "\r\n";
        return all;
    }

    explicit DisplayOnTroubledDisk(const Trouble& trouble) {
        fs.makeDirectory("/board/DATA");
        fs.writeFile("/board/DATA/KWZR1.MNU", std::string(trouble.oldLength, 'o'));
        if (trouble.badSpot) fs.injectBadSpot({"KWZR1", *trouble.badSpot, trouble.error, trouble.times});
        if (trouble.spaceAbove) fs.setSpaceLimit(trouble.oldLength + *trouble.spaceAbove);
        files.openText("DATA\\KWZR1.MNU", 33, true);
        try {
            for (int line = 0; line < kLines; ++line) {
                files.textOutput(33).put(text().substr(static_cast<std::size_t>(line) * 79, 79));
                // Counted only after put returns, so the line that throws is left out.
                linesWritten = line + 1;
            }
        } catch (const RunError& error) {
            failure = std::to_string(error.code()) + " " + error.hostText();
        }
        try {
            files.closeChannel(33);
        } catch (const RunError& error) {
            closeFailure = std::to_string(error.code()) + " " + error.hostText();
        }
        bytes = fs.readFile("/board/DATA/KWZR1.MNU").value_or("<missing>");
    }

    MemoryFileSystem fs;
    DriveMap drives{fs, "/board"};
    ErrorTrap trap;
    DosFiles files{fs, drives, trap};
    int linesWritten = 0;
    std::string failure;
    std::string closeFailure;
    std::string bytes;
};

TEST(TextBlocksOnATroubledDisk, EndAtTheBlockThatCouldNotBeStored) {
    const std::string text = DisplayOnTroubledDisk::text();
    const std::string old(5000, 'o');
    const std::string eio = "75 " + MemoryFileSystem().errorText(EIO);
    const std::string full = "61 " + MemoryFileSystem().errorText(ENOSPC);
    struct Case {
        const char* name;
        DisplayOnTroubledDisk::Trouble trouble;
        int linesWritten;  // before the failing line; 30: none failed
        std::string failure;
        std::string closeFailure;
        // What the failing line held past its block does not reach the file: with the third block
        // refused once, the close stores it and the file ends at 1536, not at 1579. When the close
        // fails too, old bytes past the stored ones remain.
        std::string bytes;
    };
    // clang-format off
    const Case cases[] = {
        {"no trouble, over a longer display", {5000, {}, EIO, 1, {}}, 30, "", "", text},
        // Block 2 (bytes 1024 to 1535) fills in line 20 (bytes 1501 to 1579).
        {"the third block refused, once", {0, 1024, EIO, 1, {}}, 19, eio, "", text.substr(0, 1536)},
        {"the third block refused for good", {0, 1024, EIO, -1, {}}, 19, eio, eio, text.substr(0, 1024)},
        {"the same over a longer display", {5000, 1024, EIO, -1, {}}, 19, eio, eio,
         text.substr(0, 1024) + old.substr(1024)},
        {"a bad spot inside the third block", {0, 1100, EIO, -1, {}}, 19, "61 disk full: 76 of 512 bytes stored",
         "61 disk full: 76 of 512 bytes stored", text.substr(0, 1100)},
        {"a full disk at the first block", {0, 0, ENOSPC, -1, {}}, 6, full, full, ""},
        {"the last part refused at the close", {0, 2048, EIO, -1, {}}, 30, "", eio, text.substr(0, 2048)},
        {"room for 1000 bytes", {0, {}, EIO, 1, 1000}, 12, "61 disk full: 488 of 512 bytes stored",
         "61 disk full: 488 of 512 bytes stored", text.substr(0, 1000)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayOnTroubledDisk display(c.trouble);
        EXPECT_EQ(display.linesWritten, c.linesWritten);
        EXPECT_EQ(display.failure, c.failure);
        EXPECT_EQ(display.closeFailure, c.closeFailure);
        EXPECT_EQ(display.bytes, c.bytes);
    }
}

}  // namespace
}  // namespace kwz::test
