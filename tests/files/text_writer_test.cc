#include "files/text_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "dos_fixture.h"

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

}  // namespace
}  // namespace kwz::test
