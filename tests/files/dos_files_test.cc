/*
 * Drives DosFiles against a simulated host and checks three things: the numeric code a refused
 * operation fails with, whether the channel ends up bound, and which names and bytes are left on
 * the host. Most tests prepare the host through fs, open a file on a channel, work on it by
 * channel number and close it; injected faults make a chosen host call answer with an errno. The
 * fixture's files, fs, drives and trap work on the same state, so a raised not-found flag, a known
 * directory listing or an unspent fault carries over to later steps of a test.
 */
#include "files/dos_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "dos_fixture.h"
#include "testing/forwarding_file_system.h"

namespace kwz::test {
namespace {

using ChannelsTest = DosFilesTest;

// Channels 1, 30 and 31 are bound, so the answer has to be the gap at 2 and not 32, one past the
// highest. Closing 1 makes it the lowest free number again.
TEST_F(ChannelsTest, LowestFreeChannelCountsFromOne) {
    EXPECT_EQ(files.lowestFreeChannel(), 1);
    for (Channel channel : {1, 30, 31})
        files.openRecord("DATA\\X" + std::to_string(channel), channel, 1, Access::Default);
    EXPECT_EQ(files.lowestFreeChannel(), 2);
    files.closeChannel(1);
    EXPECT_EQ(files.lowestFreeChannel(), 1);
}

// Channel numbers run from 1 to 255, and one file may be bound to all of them at once. With no
// number left the search fails with 67 instead of returning 256 or 0.
TEST_F(ChannelsTest, WithEveryChannelBoundThereAreTooManyFiles) {
    for (Channel channel = 1; channel <= 255; ++channel) files.openRecord("DATA\\X", channel, 1, Access::Default);
    EXPECT_EQ(failureCode([&] { files.lowestFreeChannel(); }), 67);
}

// Three kinds of bad argument give three codes: 55 for a channel already bound, 52 for a number
// outside 1 to 255, and 5 for a record length of 0 or 32768.
TEST_F(ChannelsTest, OpeningNeedsAFreeChannelNumber) {
    files.openRecord("DATA\\A", 30, 1, Access::Default);
    EXPECT_EQ(failureCode([&] { files.openRecord("DATA\\B", 30, 1, Access::Default); }), 55);
    EXPECT_EQ(failureCode([&] { files.openText("DATA\\B", 30, true); }), 55);
    EXPECT_EQ(failureCode([&] { files.openRecord("DATA\\B", 0, 1, Access::Default); }), 52);
    EXPECT_EQ(failureCode([&] { files.openText("DATA\\B", 256, false); }), 52);
    EXPECT_EQ(failureCode([&] { files.openRecord("DATA\\B", 31, 0, Access::Default); }), 5);
    EXPECT_EQ(failureCode([&] { files.openRecord("DATA\\B", 31, 32768, Access::Default); }), 5);
    // The arguments are checked before the host is touched, so none of the refused opens leaves an
    // empty file behind, not even those that would create one.
    EXPECT_FALSE(fs.exists("/board/DATA/B"));
}

// Opening for records creates the file when it is missing, whatever access is asked for,
// Access::Read included. The new file is empty and both parts of its path are upper case on the
// host.
TEST_F(ChannelsTest, AMissingRecordFileIsCreatedUnderItsUpperCaseName) {
    for (Access access : {Access::Default, Access::Read, Access::ReadWrite}) {
        std::string name = "data\\new" + std::to_string(static_cast<int>(access)) + ".dat";
        files.openRecord(name, 9, 1048, access);
        EXPECT_EQ(files.fileLength(9), 0);
        files.closeChannel(9);
        EXPECT_EQ(hostFile("/board/DATA/NEW" + std::to_string(static_cast<int>(access)) + ".DAT"), "");
    }
}

// A channel's bookkeeping is kept for the next open once its file is closed:
// each open ends as a first one would, whatever the file before it was.
TEST_F(ChannelsTest, AFileOpenedAfterAnotherIsClosedKeepsNothingOfIt) {
    // Eight bytes are four records of length 2 but two of length 4, so reading record 2 at length
    // 4 stays inside the file and needs the length of the second open.
    fs.writeFile("/board/DATA/KWZVANSR.123", std::string(8, 'v'));
    fs.writeFile("/board/DATA/A.TXT", "line\r\n");
    files.openRecord("DATA\\KWZVANSR.123", 31, 2, Access::Default);
    files.closeChannel(31);
    files.openRecord("DATA\\KWZVANSR.123", 7, 4, Access::Read);
    std::array<std::uint8_t, 4> record{};
    // Record 2 of length 4 is bytes 4 to 7. Had the length 2 of the earlier open survived, the
    // four-byte buffer would not match the record length and the read would fail with 5.
    files.readRecord(7, 2, record);
    EXPECT_EQ(record, (std::array<std::uint8_t, 4>{'v', 'v', 'v', 'v'}));
    try {
        // The first open of this file had default access; this one asked for reading, and that
        // must decide whether a write is let through.
        files.writeRecord(7, 1, record);
        ADD_FAILURE() << "the write was not refused";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code(), 75);
        EXPECT_EQ(error.hostText(), "opened for reading only");  // refused before the host is asked
    }
    files.closeChannel(7);
    files.openText("DATA\\A.TXT", 5, false);
    EXPECT_EQ(files.readLine(5), "line");
    EXPECT_EQ(failureCode([&] { files.readRecord(5, 1, record); }), 54);  // a text channel
    // The file's single line has been taken, so the next readLine has to go back to the host,
    // where this one-time fault meets it. The error must name A.TXT, not the record file opened
    // earlier.
    fs.injectFault({FsOp::Read, "", EIO, 0, 1});
    try {
        (void)files.readLine(5);
        ADD_FAILURE() << "the read did not fail";
    } catch (const RunError& error) {
        EXPECT_EQ(error.dosName(), "C:\\BOARD\\DATA\\A.TXT");
        EXPECT_EQ(error.hostPath(), "/board/DATA/A.TXT");
    }
    files.closeChannel(5);
    // The same channel number now goes from reading to writing, after a read on it failed. The
    // text must reach the new file B.TXT with nothing carried over from A.TXT.
    files.openText("DATA\\B.TXT", 5, true);
    files.textOutput(5).put("b");
    files.closeChannel(5);
    EXPECT_EQ(hostFile("/board/DATA/B.TXT"), "b");
}

// Unlike a record open, a text open for reading does not create a missing file: it gives 53 and
// makes nothing on the host.
TEST_F(ChannelsTest, AMissingTextFileForReadingIsNotFoundAndLeavesTheChannelFree) {
    EXPECT_EQ(failureCode([&] { files.openText("DATA\\KWZV3.MNU", 32, false); }), 53);
    EXPECT_FALSE(files.isOpen(32));
    EXPECT_FALSE(fs.exists("/board/DATA/KWZV3.MNU"));
    // Closing a channel that holds no file is not an error; failureCode gives 0 when nothing
    // fails.
    EXPECT_EQ(failureCode([&] { files.closeChannel(32); }), 0);
}

// The open's own answer says whether the file is there: neither a flag left
// raised by an earlier operation nor a probe that lowered it has a say.
TEST_F(ChannelsTest, OpenIfPresentAnswersForItsOwnOpen) {
    EXPECT_FALSE(files.openTextIfPresent("DATA\\FILELOCK.KWZ", 50));
    EXPECT_FALSE(files.isOpen(50));
    EXPECT_TRUE(trap.notFoundFlag());
    EXPECT_FALSE(fs.exists("/board/DATA/FILELOCK.KWZ"));

    // Another node makes it; the flag is still raised and nothing has lowered it.
    fs.writeFile("/board/DATA/filelock.kwz", "7\r\n");
    // Guards the point of the test: the flag is still up from the miss above, so an open that
    // judged by the flag would wrongly answer false here.
    ASSERT_TRUE(trap.notFoundFlag());
    ASSERT_TRUE(files.openTextIfPresent("DATA\\FILELOCK.KWZ", 50));
    EXPECT_EQ(files.readInteger(50), 7);
    files.closeChannel(50);

    // Listed when looked up, gone by the open: missing as well, the channel free.
    fs.injectFault({FsOp::Open, "filelock.kwz", ENOENT, 0, 1});
    EXPECT_FALSE(files.openTextIfPresent("DATA\\FILELOCK.KWZ", 50));
    EXPECT_FALSE(files.isOpen(50));
    EXPECT_EQ(hostFile("/board/DATA/filelock.kwz"), "7\r\n");
}

// A false answer is kept for a missing file alone. Other refusals, a missing directory, a
// directory in the file's place and bad channel numbers are thrown, so a caller can't mistake a
// locked or unreadable file for an absent one.
TEST_F(ChannelsTest, OpenIfPresentThrowsEveryFailureButAMissingFile) {
    fs.writeFile("/board/DATA/X", "abc");
    const std::pair<int, int> refusals[] = {{EACCES, 75}, {EAGAIN, 70}, {EMFILE, 67}, {EIO, 75}};
    for (const auto& [error, code] : refusals) {
        fs.injectFault({FsOp::Open, "", error, 0, 1});
        EXPECT_EQ(failureCode([&] { (void)files.openTextIfPresent("DATA\\X", 32); }), code) << "errno " << error;
        // A thrown refusal must not raise the not-found flag as well, or later code reading the
        // flag would take the file for missing.
        EXPECT_FALSE(trap.notFoundFlag()) << "errno " << error;
        EXPECT_FALSE(files.isOpen(32));
    }
    // NOPE does not exist as a directory, which is 76, path not found, and not the false answer
    // for a missing file.
    EXPECT_EQ(failureCode([&] { (void)files.openTextIfPresent("NOPE\\X", 32); }), 76);
    fs.makeDirectory("/board/DATA/SUB");
    EXPECT_EQ(failureCode([&] { (void)files.openTextIfPresent("DATA\\SUB", 32); }), 75);
    // Binds channel 32 to another file, so the next open is refused for the channel (55) although
    // DATA\X is there to be read.
    files.openRecord("DATA\\Y", 32, 1, Access::Default);
    EXPECT_EQ(failureCode([&] { (void)files.openTextIfPresent("DATA\\X", 32); }), 55);
    EXPECT_EQ(failureCode([&] { (void)files.openTextIfPresent("DATA\\X", 0); }), 52);
    EXPECT_FALSE(trap.notFoundFlag());
}

TEST_F(ChannelsTest, AnExistingFileOfAnotherCaseIsOpenedNotDuplicated) {
    fs.writeFile("/board/DATA/kwzvote.qtn", "abc");
    files.openRecord("DATA\\KWZVOTE.QTN", 30, 173, Access::Default);
    // A length of 3 proves that the lower-case file was found; a newly created one would have
    // length 0.
    EXPECT_EQ(files.fileLength(30), 3);
    EXPECT_FALSE(fs.exists("/board/DATA/KWZVOTE.QTN"));
}

// What the default access ladder settles on, seen through what the channel
// then allows.
struct LadderCase {
    Access access;
    int refusals;  // EACCES answers before the host grants an open
    // Zero in the three code columns stands for success.
    int openCode;
    // Here and in writeCode, 75 means the channel is open but lacks this access, while 52 means
    // the open failed and the channel is not bound.
    int readCode;
    int writeCode;
};

// Default access tries reading and writing, then writing, then reading. With one refusal the
// second request succeeds, so reads fail with 75 and writes pass; with two it is the reverse; with
// three nothing is left to try and the open itself fails with 75. Access::ReadWrite and
// Access::Read make a single request.
TEST_F(ChannelsTest, AccessDefaultAsksForLessAfterEachRefusal) {
    const LadderCase cases[] = {
        {Access::Default, 0, 0, 0, 0},    {Access::Default, 1, 0, 75, 0},      // write only
        {Access::Default, 2, 0, 0, 75},                                        // read only
        {Access::Default, 3, 75, 52, 52}, {Access::ReadWrite, 1, 75, 52, 52},  // nothing less
        {Access::Read, 0, 0, 0, 75},      {Access::Read, 1, 75, 52, 52},
    };
    fs.writeFile("/board/DATA/USERFILE.DAT", "ab");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "access " << static_cast<int>(c.access) << ", refusals " << c.refusals);
        fs.clearFaults();
        if (c.refusals > 0) fs.injectFault({FsOp::Open, "USERFILE", EACCES, 0, c.refusals});
        EXPECT_EQ(failureCode([&] { files.openRecord("DATA\\USERFILE.DAT", 9, 2, c.access); }), c.openCode);
        // The buffer is as long as the record, so a mismatch (5) can't hide the code the access
        // gives.
        std::vector<std::uint8_t> buffer(2);
        EXPECT_EQ(failureCode([&] { files.readRecord(9, 1, buffer); }), c.readCode);
        EXPECT_EQ(failureCode([&] { files.writeRecord(9, 1, buffer); }), c.writeCode);
        // Frees channel 9 for the next case, which would otherwise fail with 55. In the cases
        // whose open failed this does nothing.
        files.closeChannel(9);
    }
}

// A text file for writing asks for write access and nothing less: a display
// the run may not write is refused at its open (75, naming the file and the
// refusal), never bound for reading and found out only at its first store.
TEST_F(ChannelsTest, ATextFileForWritingThatMayNotBeWrittenIsRefusedAtItsOpen) {
    fs.writeFile("/board/MENUS/KWZR3.MNU", "old display");
    (void)files.resolve("MENUS\\KWZR3.MNU");  // found once: the next open tries the exact name first
    // Write access refused twice: a read-only open, had it been asked for, would succeed.
    fs.injectFault({FsOp::Open, "KWZR3", EACCES, 0, 2});
    try {
        files.openText("MENUS\\KWZR3.MNU", 33, true);
        FAIL() << "the open for writing was not refused";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code(), 75);
        EXPECT_EQ(error.operation(), "open");
        EXPECT_EQ(error.hostPath(), "/board/MENUS/KWZR3.MNU");
        EXPECT_EQ(error.hostText(), std::strerror(EACCES));
    }
    EXPECT_FALSE(files.isOpen(33));
    // The refused open must not have emptied the file: the old display is still whole.
    EXPECT_EQ(hostFile("/board/MENUS/KWZR3.MNU"), "old display");
}

// Run as root, a file the run makes would be root's and lock the door and
// the next night's run as the board's user out of it: every file made is
// given its directory's owner and group; a file that was there keeps its own.
TEST_F(ChannelsTest, AFileTheRunMakesIsGivenItsDirectorysOwnerAndGroup) {
    // The run starts as user 0 and group 0, so a file whose ownership was not handed over would
    // show owner 0 rather than the directory's 1000 and 50.
    fs.setRunningUser(0, 0);
    fs.setOwnership("/board/DATA", {0755, 1000, 50});
    fs.writeFile("/board/DATA/OLD.DAT", "x");
    fs.setOwnership("/board/DATA/OLD.DAT", {0644, 1001, 51});
    files.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Default);
    files.openText("DATA\\KWZR1.MNU", 33, true);
    // The three creating calls, openRecord, openText for writing and openNewRecord, each make one
    // file here, so each way of making a file is covered.
    ASSERT_TRUE(files.openNewRecord("DATA\\FILELOCK.KWZ", 50, 1));
    files.openRecord("DATA\\OLD.DAT", 31, 1, Access::Default);
    files.closeAllChannels();
    for (const char* made : {"/board/DATA/KWZR1.RND", "/board/DATA/KWZR1.MNU", "/board/DATA/FILELOCK.KWZ"}) {
        const auto ownership = fs.ownership(made);
        ASSERT_TRUE(ownership) << made;
        EXPECT_EQ(ownership->owner, 1000u) << made;
        EXPECT_EQ(ownership->group, 50u) << made;
    }
    EXPECT_EQ(fs.ownership("/board/DATA/OLD.DAT"), (MemoryOwnership{0644, 1001, 51}));

    // A user the host does not let give files away keeps them, and the run goes on.
    fs.setRunningUser(1002, 1002);
    // The host now refuses changes of owner. The open must still succeed, and the file stays with
    // user 1002, who made it.
    fs.refuseOwnerChanges(true);
    files.openRecord("DATA\\KWZR2.RND", 34, 4, Access::Default);
    files.closeChannel(34);
    EXPECT_EQ(fs.ownership("/board/DATA/KWZR2.RND")->owner, 1002u);
}

// One host error and the codes it turns into for a record open, a text open for writing and a text
// open for reading.
struct OpenFaultCase {
    int error;
    int recordCode;
    int textWriteCode;
    int textReadCode;
};

// The same errno can give different codes by kind of open: running out of handles (EMFILE, ENFILE)
// is 75 for records but 67 for text. ENOSPC is 67 for all three, and the sharing refusals EAGAIN
// and EBUSY are 70.
TEST_F(ChannelsTest, RefusedOpensCarryTheCodeOfTheirKind) {
    const OpenFaultCase cases[] = {
        {EAGAIN, 70, 70, 70},  // another program's sharing mode: no fallback
        {EBUSY, 70, 70, 70},  {EISDIR, 75, 75, 75}, {EMFILE, 75, 67, 67},
        {ENFILE, 75, 67, 67}, {ENOSPC, 67, 67, 67}, {EIO, 75, 75, 75},
    };
    fs.writeFile("/board/DATA/F.TXT", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "errno " << c.error);
        fs.clearFaults();
        // A count of -1 keeps the fault in force until clearFaults, so the three opens below, and
        // any second attempt within one of them, meet the same error.
        fs.injectFault({FsOp::Open, "", c.error, 0, -1});
        EXPECT_EQ(failureCode([&] { files.openRecord("DATA\\F.TXT", 1, 1, Access::Default); }), c.recordCode);
        EXPECT_EQ(failureCode([&] { files.openText("DATA\\F.TXT", 2, true); }), c.textWriteCode);
        EXPECT_EQ(failureCode([&] { files.openText("DATA\\F.TXT", 3, false); }), c.textReadCode);
        for (Channel channel : {1, 2, 3}) EXPECT_FALSE(files.isOpen(channel));
    }
}

// The name was given in lower case and relative to the board; the error carries the full
// upper-case DOS name, the host path, the operation and the host's own words for the errno.
TEST_F(ChannelsTest, AFailureNamesTheFileOnBothSides) {
    fs.writeFile("/board/DATA/X.DAT", "");
    fs.injectFault({FsOp::Open, "", EACCES, 0, -1});
    try {
        files.openRecord("data\\x.dat", 30, 1, Access::ReadWrite);
        FAIL() << "the open was not refused";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code(), 75);
        EXPECT_EQ(error.operation(), "open");
        EXPECT_EQ(error.dosName(), "C:\\BOARD\\DATA\\X.DAT");
        EXPECT_EQ(error.hostPath(), "/board/DATA/X.DAT");
        EXPECT_EQ(error.hostText(), std::strerror(EACCES));
    }
}

// A missing file the trap let pass leaves its channel free; what is done on
// the channel next says which file it was meant to hold and why it is not open.
TEST_F(ChannelsTest, AChannelWhoseOpenFailedNamesTheFileItWasMeantToHold) {
    // The description given here is what the later message puts before the file name: "the answer
    // menu KWZV5.MNU".
    files.describeChannel(32, "the answer menu");
    files.openText("DATA\\KWZV5.MNU", 32, false);
    ASSERT_TRUE(trap.notFoundFlag());
    // Hands back the whole error, since code, names and text are all compared; an empty result
    // means that nothing was thrown.
    const auto failureOf = [&](const std::function<void()>& operation) -> std::optional<RunError> {
        try {
            operation();
        } catch (const RunError& error) {
            return error;
        }
        return std::nullopt;
    };
    const auto afterMissing = failureOf([&] { files.readLine(32); });
    ASSERT_TRUE(afterMissing);
    EXPECT_EQ(afterMissing->code(), 52);
    EXPECT_EQ(afterMissing->dosName(), "C:\\BOARD\\DATA\\KWZV5.MNU");
    EXPECT_EQ(afterMissing->hostPath(), "/board/DATA/KWZV5.MNU");
    EXPECT_EQ(afterMissing->hostText(),
              "channel #32 is not open: the answer menu KWZV5.MNU could not be opened: no such file");

    // A channel nothing failed to open on, or whose file opened since, is only not open.
    const auto never = failureOf([&] { files.readLine(33); });
    ASSERT_TRUE(never);
    EXPECT_EQ(never->hostText(), "channel #33 is not open");
    fs.writeFile("/board/DATA/KWZV5.MNU", "Yes\r\n");
    // A successful open wipes the remembered failure. After the close the message is therefore the
    // plain one, with neither the description nor the file name.
    files.openText("DATA\\KWZV5.MNU", 32, false);
    files.closeChannel(32);
    const auto afterClose = failureOf([&] { files.readLine(32); });
    ASSERT_TRUE(afterClose);
    EXPECT_EQ(afterClose->hostText(), "channel #32 is not open");
}

// A directory in the place of a file gives 75 for records and text alike. A missing directory in
// the path gives 76 whether the text is to be written or read.
TEST_F(ChannelsTest, DirectoriesAreNotOpenedAsFiles) {
    EXPECT_EQ(failureCode([&] { files.openRecord("DATA", 30, 1, Access::Default); }), 75);
    EXPECT_EQ(failureCode([&] { files.openText("DATA", 33, true); }), 75);
    EXPECT_EQ(failureCode([&] { files.openText("NOPE\\X.TXT", 33, true); }), 76);
    EXPECT_EQ(failureCode([&] { files.openText("NOPE\\X.TXT", 32, false); }), 76);
}

// The length is counted in bytes and includes an incomplete last record: 347 bytes at 173 a record
// are two whole records and one byte over. An unbound channel gives 52.
TEST_F(ChannelsTest, FileLengthIsTheWholeFile) {
    fs.writeFile("/board/DATA/KWZVOTE.QTN", std::string(347, 'q'));
    files.openRecord("DATA\\KWZVOTE.QTN", 30, 173, Access::Default);
    EXPECT_EQ(files.fileLength(30), 347);
    EXPECT_EQ(files.fileLength(30) / 173, 2);
    EXPECT_EQ(failureCode([&] { files.fileLength(31); }), 52);
}

TEST_F(ChannelsTest, TheRunsOwnCreationsCostNoListing) {
    files.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Default);  // lists DATA once
    files.closeChannel(34);
    // From here a listing of any directory fails, so the loop passes only if the new names are
    // settled without one.
    fs.injectFault({FsOp::List, "", EIO, 0, -1});
    // The final comparison is of the whole file system, so a stray second spelling such as
    // kwzr2.rnd would show up too.
    std::map<std::string, std::string> expected{{"/board/DATA/KWZR1.RND", ""}};
    for (const std::string number : {"2", "3", "4"}) {
        files.openRecord("data\\kwzr" + number + ".rnd", 34, 4, Access::Default);
        files.openText("data\\kwzr" + number + ".mnu", 33, true);
        files.closeAllChannels();
        expected["/board/DATA/KWZR" + number + ".RND"] = "";
        expected["/board/DATA/KWZR" + number + ".MNU"] = "";
    }
    EXPECT_EQ(fs.files(), expected);
}

TEST_F(ChannelsTest, AFileAnotherProcessMakesBetweenTheRunsCreationsIsOpenedNotDuplicated) {
    files.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Default);
    files.closeChannel(34);
    // Written straight to the host, behind the back of DosFiles, after it has already listed DATA
    // for the first open.
    fs.writeFile("/board/DATA/kwzr2.rnd", "2222");
    files.openRecord("DATA\\KWZR2.RND", 34, 4, Access::Default);
    // Length 4 shows that the other process's file was opened. Trusting the old listing would have
    // created an empty KWZR2.RND beside it.
    EXPECT_EQ(files.fileLength(34), 4);
    files.closeChannel(34);
    EXPECT_EQ(fs.files(),
              (std::map<std::string, std::string>{{"/board/DATA/KWZR1.RND", ""}, {"/board/DATA/kwzr2.rnd", "2222"}}));
}

// Vote-count files made one a question while another node makes, renames
// and removes spellings of the next ones: on a directory that keeps case the
// index notices by the directory's stamp; on one that folds case, once the
// run has learned so, the host's own open finds every spelling and no stamp
// is taken. Either way the file another node left is opened, not made again.
TEST(VoteCountFilesTest, AFileAnotherNodeLeavesBetweenQuestionsIsOpenedWhetherOrNotTheDirectoryFoldsCase) {
    // Runs one scenario on both kinds of directory. The visible result must be the same; only the
    // number of stamps taken may differ.
    struct Case {
        const char* name;
        NameCase names;
        bool stampsAfterTheFirst;
    };
    const Case cases[] = {{"keeps case", NameCase::Sensitive, true}, {"folds case", NameCase::Folding, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem memory(c.names);
        memory.makeDirectory("/board/DATA");
        ForwardingFileSystem counted(memory);
        int stamps = 0;
        // Counts the stamps passing through the forwarding layer. The stamp itself is left
        // unchanged.
        counted.stampAsSeen = [&](DirectoryStamp&) { ++stamps; };
        DriveMap drives(counted, "/board");
        ErrorTrap trap;
        DosFiles files(counted, drives, trap);
        files.setDoorLockHeld(true);
        // Opens, measures and closes one count file. Because the open creates a missing file, 0
        // means it was made just now, while 4 means the file holding "3333" was found.
        auto tally = [&](const std::string& number) {
            files.openRecord("DATA\\KWZR" + number + ".RND", 34, 4, Access::Default);
            const std::int64_t length = files.fileLength(34);
            files.closeChannel(34);
            return length;
        };
        EXPECT_EQ(tally("1"), 0);
        // The first question is left out of the count, since a folding directory has yet to be
        // recognised as one at that point.
        stamps = 0;
        EXPECT_EQ(tally("2"), 0);
        memory.writeFile("/board/DATA/kwzr3.rnd", "3333");
        EXPECT_EQ(tally("3"), 4);
        // The same four bytes move on to the next question's name in a third spelling, so the
        // index has to notice both the name that went and the one that came.
        ASSERT_EQ(memory.rename("/board/DATA/kwzr3.rnd", "/board/DATA/Kwzr4.rnd"), 0);
        EXPECT_EQ(tally("4"), 4);
        // Made and removed between two questions: the directory has changed but the name is
        // absent, so question 5 must get a new, empty file.
        memory.writeFile("/board/DATA/kwzr5.rnd", "5");
        ASSERT_EQ(memory.remove("/board/DATA/kwzr5.rnd"), 0);
        EXPECT_EQ(tally("5"), 0);
        EXPECT_EQ(memory.files(), (std::map<std::string, std::string>{{"/board/DATA/KWZR1.RND", ""},
                                                                      {"/board/DATA/KWZR2.RND", ""},
                                                                      {"/board/DATA/Kwzr4.rnd", "3333"},
                                                                      {"/board/DATA/KWZR5.RND", ""}}));
        EXPECT_EQ(stamps > 0, c.stampsAfterTheFirst) << stamps << " stamps";
    }
}

// A failing close must not stop the others. The close of A fails, yet channels 2 and 3 are freed,
// B's pending text is stored, and 75 is thrown once that is done. A second call finds nothing
// bound and succeeds.
TEST_F(ChannelsTest, CloseAllFreesEveryChannelAndReportsTheFirstFailure) {
    files.openRecord("DATA\\A", 1, 1, Access::Default);
    files.openText("DATA\\B", 2, true);
    files.textOutput(2).put("text");
    files.openRecord("DATA\\C", 3, 1, Access::Default);
    fs.injectFault({FsOp::Close, "/A", EIO, 0, 1});
    EXPECT_EQ(failureCode([&] { files.closeAllChannels(); }), 75);
    for (Channel channel : {1, 2, 3}) EXPECT_FALSE(files.isOpen(channel));
    EXPECT_EQ(hostFile("/board/DATA/B"), "text");
    EXPECT_EQ(failureCode([&] { files.closeAllChannels(); }), 0);
}

TEST_F(ChannelsTest, TheDestructorStoresPendingTextAndNeverThrows) {
    {
        // The inner block ends the life of this DosFiles with two text channels still open, so
        // storing their text is left to its destructor.
        DosFiles scoped(fs, drives, trap);
        scoped.openText("DATA\\KWZR1.MNU", 33, true);
        scoped.textOutput(33).put("AB\r\n");
        scoped.openText("DATA\\KWZR2.MNU", 34, true);
        scoped.textOutput(34).put("lost");
        // Makes the destructor's store of KWZR2.MNU fail. An exception leaving a destructor would
        // end the program, so the failure has to be swallowed, and the text of KWZR1.MNU must
        // still arrive.
        fs.injectFault({FsOp::Write, "KWZR2", ENOSPC, 0, -1});
    }
    EXPECT_EQ(hostFile("/board/DATA/KWZR1.MNU"), "AB\r\n");
}

using RecordsTest = DosFilesTest;

// Record n starts at byte (n - 1) * length. With length 2, record 3 starts at byte 4 and finds
// just the E, so its second byte is zero; record 10 starts at byte 18, past the five bytes, and is
// all zeros. Neither is an error.
TEST_F(RecordsTest, ReadsPastTheEndAreZeroFilled) {
    fs.writeFile("/board/DATA/KWZVANSR.1", "ABCDE");
    files.openRecord("DATA\\KWZVANSR.1", 31, 2, Access::Default);
    const std::pair<std::int64_t, std::string> cases[] = {
        {1, "AB"}, {2, "CD"}, {3, std::string("E\0", 2)}, {10, std::string(2, '\0')}};
    for (const auto& [n, bytes] : cases) {
        // Filled with 0xff so that zeros in the result can only have come from readRecord.
        std::vector<std::uint8_t> buffer(2, 0xff);
        files.readRecord(31, n, buffer);
        EXPECT_EQ(text(buffer), bytes) << "record " << n;
    }
}

TEST_F(RecordsTest, WritesGoStraightToTheFile) {
    files.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Default);
    files.writeRecord(34, 1, record("AAAA"));
    files.writeRecord(34, 2, record("BBBB"));
    EXPECT_EQ(hostFile("/board/DATA/KWZR1.RND"), "AAAABBBB");  // before any close
    files.writeRecord(34, 1, record("CCCC"));
    std::vector<std::uint8_t> buffer(4);
    files.readRecord(34, 1, buffer);
    EXPECT_EQ(text(buffer), "CCCC");
}

TEST_F(RecordsTest, RecordNumbersBelowOneFailWith63BeforeAnythingElse) {
    files.openRecord("DATA\\A", 31, 2, Access::Default);
    files.openText("DATA\\T", 33, true);
    std::vector<std::uint8_t> buffer(2);
    // A record channel, a text channel and one that is not open: all give 63, so the record number
    // is checked before the channel is looked at.
    for (Channel channel : {31, 33, 40}) {
        for (std::int64_t n : {0, -1}) {
            EXPECT_EQ(failureCode([&] { files.readRecord(channel, n, buffer); }), 63);
            EXPECT_EQ(failureCode([&] { files.writeRecord(channel, n, buffer); }), 63);
        }
    }
    EXPECT_EQ(failureCode([&] { files.readRecord(40, 1, buffer); }), 52);
    EXPECT_EQ(failureCode([&] { files.writeRecord(33, 1, buffer); }), 54);
    EXPECT_EQ(failureCode([&] { files.readRecord(33, 1, buffer); }), 54);
    // The buffer must be as long as the record: one byte against a record length of 2 is refused
    // with 5.
    EXPECT_EQ(failureCode([&] { files.readRecord(31, 1, std::span(buffer).first(1)); }), 5);
    // At record length 2 the byte position would be about twice the largest signed 64-bit value.
    // The number is refused with 63 rather than wrapped round to some other place in the file.
    EXPECT_EQ(failureCode([&] { files.readRecord(31, std::numeric_limits<std::int64_t>::max(), buffer); }), 63);
}

// Remembers where each transfer was asked for.
struct OffsetSpy : MemoryFileSystem {
    HostResult<std::size_t> readAt(Handle, std::uint64_t offset, std::span<std::uint8_t>) override {
        lastOffset = offset;
        // No bytes and no error is what reading past the end looks like, so readRecord succeeds
        // without a huge file behind it.
        return {0, 0};
    }
    HostResult<std::size_t> writeAt(Handle, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        lastOffset = offset;
        // Claims that every byte was stored; a smaller count would be taken for a full disk and
        // fail the write.
        return {bytes.size(), 0};
    }
    std::uint64_t lastOffset = 0;
};

TEST(RecordOffsets, HighRecordNumbersAreAddressedIn64Bits) {
    OffsetSpy fs;
    fs.makeDirectory("/board");
    DriveMap drives{fs, "/board"};
    ErrorTrap trap;
    DosFiles files{fs, drives, trap};
    files.openRecord("USERFILE.DAT", 9, 1048, Access::ReadWrite);
    std::vector<std::uint8_t> buffer(1048);
    // Record 2147483647 starts at 2147483646 * 1048, about 2.25 million million bytes, far beyond
    // 32 bits. A product computed in a narrower type would give a different offset.
    const std::uint64_t expected = 2147483646ULL * 1048ULL;
    files.readRecord(9, 2147483647, buffer);
    EXPECT_EQ(fs.lastOffset, expected);
    // Cleared so that the write has to set the offset itself and can't pass on what the read left.
    fs.lastOffset = 0;
    files.writeRecord(9, 2147483647, buffer);
    EXPECT_EQ(fs.lastOffset, expected);
}

TEST_F(RecordsTest, AShortWriteIsADiskFull) {
    files.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Default);
    // Six bytes let the first record of four in whole and leave two for the second. The host then
    // stores part of it, and that short count must come out as 61.
    fs.setSpaceLimit(6);
    files.writeRecord(34, 1, record("AAAA"));
    EXPECT_EQ(failureCode([&] { files.writeRecord(34, 2, record("BBBB")); }), 61);
    fs.setSpaceLimit(std::nullopt);
#ifdef EDQUOT
    // An exhausted quota counts as a full disk too. The test is conditional because not every
    // platform defines EDQUOT.
    fs.injectFault({FsOp::Write, "", EDQUOT, 0, 1});
    EXPECT_EQ(failureCode([&] { files.writeRecord(34, 2, record("BBBB")); }), 61);
#endif
    fs.injectFault({FsOp::Write, "", EIO, 0, 1});
    EXPECT_EQ(failureCode([&] { files.writeRecord(34, 2, record("BBBB")); }), 75);
    fs.injectFault({FsOp::Read, "", EAGAIN, 0, 1});
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(failureCode([&] { files.readRecord(34, 1, buffer); }), 70);
}

// The position here is a byte offset from zero, not a record number: offset 3 of "ABCDE" leaves
// two bytes. The count says so and the rest of the buffer keeps its 'z', where readRecord would
// have put zeros.
TEST_F(RecordsTest, ReadBytesReportsWhatItGotWithoutFilling) {
    fs.writeFile("/board/DATA/KWZVOTE.QTN", "ABCDE");
    files.openRecord("DATA\\KWZVOTE.QTN", 30, 173, Access::Default);
    std::vector<std::uint8_t> buffer(4, 'z');
    EXPECT_EQ(files.readBytes(30, 3, buffer), 2u);
    EXPECT_EQ(text(buffer), "DEzz");
}

// A read-only look at the board opens records without ever making a file.
TEST_F(RecordsTest, RecordOpenIfPresentReadsWhatIsThereAndMakesNothing) {
    EXPECT_FALSE(files.openRecordIfPresent("DATA\\KWZR1.RND", 34, 4));
    EXPECT_TRUE(trap.notFoundFlag());
    EXPECT_FALSE(files.isOpen(34));
    EXPECT_FALSE(fs.exists("/board/DATA/KWZR1.RND"));

    fs.writeFile("/board/DATA/kwzr1.rnd", "ABCDEFGH");
    ASSERT_TRUE(files.openRecordIfPresent("DATA\\KWZR1.RND", 34, 4));
    std::vector<std::uint8_t> buffer(4);
    files.readRecord(34, 2, buffer);
    EXPECT_EQ(text(buffer), "EFGH");
    // The channel is bound for reading, so the write is refused with 75 and the file keeps its
    // bytes.
    EXPECT_EQ(failureCode([&] { files.writeRecord(34, 1, record("WXYZ")); }), 75);
    files.closeChannel(34);
    EXPECT_EQ(hostFile("/board/DATA/kwzr1.rnd"), "ABCDEFGH");

    const std::pair<int, int> refusals[] = {{EACCES, 75}, {EAGAIN, 70}, {EIO, 75}};
    for (const auto& [error, code] : refusals) {
        fs.injectFault({FsOp::Open, "", error, 0, -1});
        EXPECT_EQ(failureCode([&] { (void)files.openRecordIfPresent("DATA\\KWZR1.RND", 34, 4); }), code)
            << "errno " << error;
        // The fault has no end of its own, so it must be lifted before the next errno or the
        // checks after the loop.
        fs.clearFaults();
        EXPECT_FALSE(files.isOpen(34));
    }
    EXPECT_EQ(failureCode([&] { (void)files.openRecordIfPresent("NOPE\\KWZR1.RND", 34, 4); }), 76);
    EXPECT_EQ(failureCode([&] { (void)files.openRecordIfPresent("DATA\\KWZR1.RND", 34, 0); }), 5);
}

// Listed when looked up, gone by the open (another process removed it): the
// open finds it missing and never asks the host to make it anew.
TEST(RecordOpenIfPresent, AFileGoneBetweenTheLookupAndTheOpenIsMissingAndNotMadeAnew) {
    MemoryFileSystem memory;
    memory.writeFile("/board/DATA/kwzr1.mnu", "display");
    ForwardingFileSystem host{memory};
    std::vector<std::string> changes;
    // Notes each call that is about to change the host, so that an attempt to create the file is
    // seen even if the host would refuse it.
    host.beforeChange = [&](std::string_view call, const std::string& path) {
        changes.push_back(std::string(call) + " " + path);
    };
    DriveMap drives{host, "/board"};
    ErrorTrap trap;
    DosFiles files{host, drives, trap};
    // This lookup makes the name known from a listing, so the open below starts out believing the
    // file is there.
    ASSERT_EQ(fileSizeProbe(files, "DATA\\KWZR1.MNU"), 7);  // lists DATA
    memory.injectFault({FsOp::Open, "kwzr1.mnu", ENOENT, 0, -1});

    EXPECT_FALSE(files.openRecordIfPresent("DATA\\KWZR1.MNU", 33, 1));
    EXPECT_TRUE(trap.notFoundFlag());
    EXPECT_FALSE(files.isOpen(33));
    EXPECT_EQ(changes, std::vector<std::string>{});
}

// "AB" is synced before the power loss and survives; "CD" is written after the sync and is lost. A
// write alone therefore puts bytes in the file but does not make them durable.
TEST_F(RecordsTest, SyncChannelMakesDataDurable) {
    fs.writeFile("/board/DATA/KWZVOTE.QTN", "");
    files.openRecord("DATA\\KWZVOTE.QTN", 30, 2, Access::Default);
    files.writeRecord(30, 1, record("AB"));
    files.syncChannel(30);
    files.writeRecord(30, 2, record("CD"));
    fs.powerLoss();
    EXPECT_EQ(hostFile("/board/DATA/KWZVOTE.QTN"), "AB");
    EXPECT_EQ(failureCode([&] { files.syncChannel(31); }), 52);
    fs.injectFault({FsOp::Sync, "", EIO, 0, 1});
    EXPECT_EQ(failureCode([&] { files.syncChannel(30); }), 75);
}

// While the run holds the door's lock, the index kept with the run's own
// changes answers for absences too: a renumbering costs no listing per file.
TEST_F(ChannelsTest, WhileTheDoorLockIsHeldTheRunsOwnChangesNeedNoListing) {
    fs.writeFile("/board/DATA/KWZVANSR.3", "v");
    files.setDoorLockHeld(true);
    EXPECT_EQ(fileSizeProbe(files, "DATA\\KWZVANSR.2"), -1);  // the one listing
    // Listings fail from here on, so the rename and the two probes after it must be answered from
    // the index, with the old name gone and the new one present.
    fs.injectFault({FsOp::List, "", EIO, 0, -1});
    files.renameFile("DATA\\KWZVANSR.3", "DATA\\KWZVANSR.2");
    EXPECT_EQ(fileSizeProbe(files, "DATA\\KWZVANSR.3"), -1);
    EXPECT_EQ(fileSizeProbe(files, "DATA\\KWZVANSR.2"), 1);

    // Without the lock an absence rests on a listing again.
    files.setDoorLockHeld(false);
    // The same question that was answered with -1 under the lock now needs a listing, meets the
    // fault and fails with 75.
    EXPECT_EQ(failureCode([&] { (void)fileSizeProbe(files, "DATA\\KWZVANSR.3"); }), 75);
}

}  // namespace
}  // namespace kwz::test
