#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dos_fixture.h"

namespace kwz::test {
namespace {

using DeleteTest = DosFilesTest;

TEST_F(DeleteTest, DeletesOneFileByItsNameInAnyCase) {
    fs.writeFile("/board/DATA/kwzvansr.3", "v");
    files.deleteFile("DATA\\KWZVANSR.3");
    EXPECT_FALSE(fs.exists("/board/DATA/kwzvansr.3"));
}

TEST_F(DeleteTest, NothingToDeleteIsNotFound) {
    fs.makeDirectory("/board/DATA/SUB.DIR");
    for (const char* name : {"DATA\\KWZVANSR.3", "NOPE\\KWZVANSR.3", "DATA\\SUB.DIR", "DATA\\KWZR*.RND", "Q:\\X"}) {
        EXPECT_EQ(failureCode([&] { files.deleteFile(name); }), 53) << name;
    }
    EXPECT_TRUE(fs.exists("/board/DATA/SUB.DIR"));
}

TEST_F(DeleteTest, WildcardsMatchOrdinaryEightDotThreeFilesOnly) {
    for (const char* name : {"KWZR1.RND", "kwzr22.rnd", "KWZR.RND", "KWZR3.MNU", "KWZV1.RND", "KWZR12345.RND",
                             ".kwzr.rnd", "KWZR4.RNDX"}) {
        fs.writeFile(std::string("/board/DATA/") + name, "x");
    }
    fs.makeDirectory("/board/DATA/KWZR9.RND");
    files.deleteFile("DATA\\KWZR*.RND");
    EXPECT_EQ(fs.files(), (std::map<std::string, std::string>{
                              {"/board/DATA/.kwzr.rnd", "x"},
                              {"/board/DATA/KWZR12345.RND", "x"},
                              {"/board/DATA/KWZR3.MNU", "x"},
                              {"/board/DATA/KWZR4.RNDX", "x"},
                              {"/board/DATA/KWZV1.RND", "x"},
                          }));
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR9.RND"));
}

TEST_F(DeleteTest, AFileOpenOnAChannelIsNotDeletedNorAreItsNeighbours) {
    fs.writeFile("/board/DATA/KWZR1.RND", "1");
    fs.writeFile("/board/DATA/KWZR2.RND", "2");
    files.openRecord("DATA\\KWZR2.RND", 34, 4, Access::Default);
    EXPECT_EQ(failureCode([&] { files.deleteFile("DATA\\KWZR2.RND"); }), 55);
    EXPECT_EQ(failureCode([&] { files.deleteFile("DATA\\KWZR*.RND"); }), 55);
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR1.RND"));
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR2.RND"));
}

TEST_F(DeleteTest, HostRefusalsAreFatalAndAVanishedFileIsNotFound) {
    const std::pair<int, int> cases[] = {{EACCES, 75}, {EPERM, 75}, {EBUSY, 70}, {EIO, 75}, {ENOENT, 53}};
    fs.writeFile("/board/DATA/FILELOCK.KWZ", "1");
    for (const auto& [error, code] : cases) {
        fs.injectFault({FsOp::Remove, "", error, 0, 1});
        EXPECT_EQ(failureCode([&] { files.deleteFile("DATA\\FILELOCK.KWZ"); }), code) << "errno " << error;
    }
    EXPECT_TRUE(fs.exists("/board/DATA/FILELOCK.KWZ"));
    EXPECT_EQ(failureCode([&] { files.deleteFile("DATA\\BAD.NAME.X"); }), 64);
}

TEST_F(DeleteTest, AnUnreadableDirectoryIsNotTakenForAnEmptyOne) {
    fs.injectFault({FsOp::List, "DATA", EACCES, 0, 1});
    EXPECT_EQ(failureCode([&] { files.deleteFile("DATA\\KWZR*.RND"); }), 75);
}

using RenameTest = DosFilesTest;

TEST_F(RenameTest, GivesTheFileItsNewUpperCaseNameAndKeepsItsContents) {
    fs.makeDirectory("/board/MENUS");
    fs.writeFile("/board/DATA/kwzvansr.7", "votes");
    files.renameFile("data\\kwzvansr.7", "menus\\kwzvansr.3");
    EXPECT_EQ(fs.files(), (std::map<std::string, std::string>{{"/board/MENUS/KWZVANSR.3", "votes"}}));
}

TEST_F(RenameTest, NeverReplacesAndRefusesWhatItCannotDo) {
    fs.writeFile("/board/DATA/KWZV7.MNU", "seven");
    fs.writeFile("/board/DATA/kwzv3.mnu", "three");
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV3.MNU"); }), 58);
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV8.MNU", "DATA\\KWZV9.MNU"); }), 53);
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "NOPE\\KWZV9.MNU"); }), 76);
    EXPECT_EQ(failureCode([&] { files.renameFile("NOPE\\KWZV7.MNU", "DATA\\KWZV9.MNU"); }), 76);
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV*.MNU"); }), 64);
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV12345.MNU"); }), 64);
    fs.makeDirectory("/mnt/d");
    drives.mapDrive('D', "/mnt/d");
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "D:\\KWZV9.MNU"); }), 74);
    EXPECT_EQ(hostFile("/board/DATA/KWZV7.MNU"), "seven");
    EXPECT_EQ(hostFile("/board/DATA/kwzv3.mnu"), "three");
}

TEST_F(RenameTest, NeitherNameMayBeOpen) {
    fs.writeFile("/board/DATA/KWZV7.MNU", "seven");
    files.openText("DATA\\KWZV7.MNU", 32, false);
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV3.MNU"); }), 55);
    files.closeChannel(32);
    files.openRecord("DATA\\KWZV3.MNU", 31, 1, Access::Default);
    EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV3.MNU"); }), 55);
}

TEST_F(RenameTest, HostAnswersMapToTheirCodes) {
    const std::pair<int, int> cases[] = {{EXDEV, 74}, {EACCES, 58}, {EEXIST, 58}, {ENOENT, 53}, {EIO, 5}};
    fs.writeFile("/board/DATA/KWZV7.MNU", "seven");
    for (const auto& [error, code] : cases) {
        fs.injectFault({FsOp::Rename, "", error, 0, 1});
        EXPECT_EQ(failureCode([&] { files.renameFile("DATA\\KWZV7.MNU", "DATA\\KWZV3.MNU"); }), code)
            << "errno " << error;
    }
    EXPECT_EQ(hostFile("/board/DATA/KWZV7.MNU"), "seven");
}

using EntriesTest = DosFilesTest;

TEST_F(EntriesTest, ReplacePutsTheNewFileInPlaceOfTheOld) {
    fs.writeFile("/board/DATA/KWZVOTE.TMP", "new");
    fs.writeFile("/board/DATA/kwzvote.qtn", "old");
    files.replaceFile("DATA\\KWZVOTE.TMP", "DATA\\KWZVOTE.QTN");
    EXPECT_EQ(fs.files(), (std::map<std::string, std::string>{{"/board/DATA/kwzvote.qtn", "new"}}));
    EXPECT_EQ(failureCode([&] { files.replaceFile("DATA\\KWZVOTE.TMP", "DATA\\KWZVOTE.QTN"); }), 53);
    files.openRecord("DATA\\KWZVOTE.QTN", 30, 173, Access::Default);
    fs.writeFile("/board/DATA/KWZVOTE.TMP", "newer");
    EXPECT_EQ(failureCode([&] { files.replaceFile("DATA\\KWZVOTE.TMP", "DATA\\KWZVOTE.QTN"); }), 55);
}

TEST_F(EntriesTest, LinkGivesASecondNameButNeverTakesAnExistingOne) {
    fs.writeFile("/board/DATA/KWZVANSR.7", "votes");
    fs.writeFile("/board/DATA/KWZVANSR.3", "other");
    files.linkFile("DATA\\KWZVANSR.7", "DATA\\KWZVANSR.5");
    EXPECT_EQ(hostFile("/board/DATA/KWZVANSR.5"), "votes");
    EXPECT_EQ(failureCode([&] { files.linkFile("DATA\\KWZVANSR.7", "DATA\\KWZVANSR.3"); }), 58);
    EXPECT_EQ(failureCode([&] { files.linkFile("DATA\\KWZVANSR.9", "DATA\\KWZVANSR.8"); }), 53);
    fs.injectFault({FsOp::Link, "", EPERM, 0, 1});
    EXPECT_EQ(failureCode([&] { files.linkFile("DATA\\KWZVANSR.7", "DATA\\KWZVANSR.8"); }), 5);
    EXPECT_EQ(hostFile("/board/DATA/KWZVANSR.3"), "other");
}

TEST_F(EntriesTest, SyncDirectoryOfMakesTheEntriesDurable) {
    files.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Default);
    files.closeChannel(34);
    files.syncDirectoryOf("DATA\\KWZR1.RND");
    fs.powerLoss();
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR1.RND"));
    fs.injectFault({FsOp::SyncDirectory, "", EIO, 0, 1});
    EXPECT_EQ(failureCode([&] { files.syncDirectoryOf("DATA\\KWZR1.RND"); }), 75);
}

}  // namespace
}  // namespace kwz::test
