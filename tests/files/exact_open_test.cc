// Opens of a file met before go straight to its exact name; whatever changed
// on the host since, they end as an open through the full lookup would.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "dos_fixture.h"
#include "files/tally_channels.h"
#include "testing/forwarding_file_system.h"

namespace kwz::test {
namespace {

// Counts the stats and listings of the lookup.
class LookupCounter : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // Adds one before passing the call on, so a stat that fails counts too. Tests compare the
    // counter at two moments and rest on the difference.
    HostResult<EntryKind> stat(const std::string& path) override {
        ++lookups;
        return ForwardingFileSystem::stat(path);
    }
    int lookups = 0;
};

// What a caller can tell of one open: the error code, 0 when none was raised, and the text found.
// The defaulted comparison covers both, so two programs can be held against each other in one
// EXPECT_EQ.
struct OpenOutcome {
    int code = 0;
    std::string contents;  // of channel 30's file, read whole
    bool operator==(const OpenOutcome&) const = default;
};

// Each value picks another DosFiles call in openAndRead: openRecord, openText with its last
// argument true, or openKnownText.
enum class OpenKind { Record, TextWrite, TextRead };

const char* nameOf(OpenKind kind) {
    switch (kind) {
        case OpenKind::Record: return "record";
        case OpenKind::TextWrite: return "text for writing";
        case OpenKind::TextRead: return "text for reading";
    }
    return "";
}

// Runs one open on channel 30 and closes it again, so the same DosFiles can be asked twice.
// failureCode turns a raised error into a number; contents stay empty after a failure and for a
// text opened for writing.
OpenOutcome openAndRead(DosFilesTest& t, DosFiles& files, OpenKind kind) {
    OpenOutcome outcome;
    outcome.code = t.failureCode([&] {
        if (kind == OpenKind::Record) {
            files.openRecord("DATA\\KWZR1.MNU", 30, 1, Access::Default);
        } else if (kind == OpenKind::TextWrite) {
            files.openText("DATA\\KWZR1.MNU", 30, true);
        } else {
            const bool opened = files.openKnownText("DATA\\KWZR1.MNU", 30);
            // A false result raises no error, so it ends as code 0 with empty contents. The check
            // keeps the result and the channel's state in step.
            EXPECT_EQ(opened, files.isOpen(30));
        }
    });
    if (outcome.code == 0 && files.isOpen(30)) {
        if (kind == OpenKind::Record) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(files.fileLength(30)));
            // The buffer has the file's full length, then shrinks to the count readBytes returns,
            // so no unread bytes reach the comparison.
            bytes.resize(files.readBytes(30, 0, bytes));
            outcome.contents = DosFilesTest::text(bytes);
        }
        // One line is the whole file here: the texts used, "exact" and "lower", hold no line
        // break.
        if (kind == OpenKind::TextRead) outcome.contents = files.readLine(30);
        files.closeChannel(30);
    }
    return outcome;
}

// Seven changes times three kinds of open give 21 runs. In each, one DosFiles opens the file, the
// host changes, and its second open is compared with that of a DosFiles which has met nothing,
// over a host with the same past.
TEST_F(DosFilesTest, AnOpenByTheExactNameEndsAsTheFullLookupWould) {
    const struct {
        const char* name;
        std::function<void(MemoryFileSystem&)> change;  // after the first open
    } cases[] = {
        {"nothing changed", [](MemoryFileSystem&) {}},
        {"file gone", [](MemoryFileSystem& m) { EXPECT_EQ(m.remove("/board/DATA/KWZR1.MNU"), 0); }},
        {"file now in lower case",
         [](MemoryFileSystem& m) {
             // The exact name has to go first, since the host tells letter cases apart and would
             // otherwise hold both files.
             EXPECT_EQ(m.remove("/board/DATA/KWZR1.MNU"), 0);
             m.writeFile("/board/DATA/kwzr1.mnu", "lower");
         }},
        {"a directory in its place",
         [](MemoryFileSystem& m) {
             EXPECT_EQ(m.remove("/board/DATA/KWZR1.MNU"), 0);
             m.makeDirectory("/board/DATA/KWZR1.MNU");
         }},
        {"data directory renamed", [](MemoryFileSystem& m) { EXPECT_EQ(m.rename("/board/DATA", "/board/OLD"), 0); }},
        {"data directory now in lower case",
         [](MemoryFileSystem& m) { EXPECT_EQ(m.rename("/board/DATA", "/board/data"), 0); }},
        {"refused",
         [](MemoryFileSystem& m) {
             m.injectFault({FsOp::Open, "KWZR1", EACCES, 0, -1});
         }},
    };
    for (OpenKind kind : {OpenKind::Record, OpenKind::TextWrite, OpenKind::TextRead}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + nameOf(kind));
            // Twice the same host: one program that has met the file, one that has not.
            MemoryFileSystem hosts[2];
            for (auto& host : hosts) {
                host.writeFile("/board/DATA/KWZR1.MNU", "exact");
            }
            DriveMap metMap{hosts[0], "/board"};
            DosFiles met{hosts[0], metMap, trap};
            // Without a first open that worked, met would have no exact name to go by and the
            // comparison would show nothing.
            ASSERT_EQ(openAndRead(*this, met, kind).code, 0);
            {
                // The second host gets the same first open, because an open may itself change the
                // files. The block then ends both objects, so what they learned is lost and only
                // the host's state remains.
                DriveMap forgotten{hosts[1], "/board"};
                DosFiles once{hosts[1], forgotten, trap};
                ASSERT_EQ(openAndRead(*this, once, kind).code, 0);
            }
            for (auto& host : hosts) c.change(host);
            DriveMap freshMap{hosts[1], "/board"};
            DosFiles fresh{hosts[1], freshMap, trap};
            EXPECT_EQ(openAndRead(*this, met, kind), openAndRead(*this, fresh, kind));
            // Compares names and bytes on both hosts, which shows a file created by mistake and,
            // for a text opened for writing, is the one look at its contents.
            EXPECT_EQ(hosts[0].files(), hosts[1].files());
        }
    }
}

TEST_F(DosFilesTest, AFileMetBeforeIsOpenedWithoutALookup) {
    fs.writeFile("/board/DATA/KWZVANSR.1", "ab");
    LookupCounter counter(fs);
    DriveMap map{counter, "/board"};
    DosFiles counted{counter, map, trap};
    counted.openRecord("DATA\\KWZVANSR.1", 31, 2, Access::Default);
    counted.closeChannel(31);
    const int firstLookups = counter.lookups;
    counted.openRecord("DATA\\KWZVANSR.1", 31, 2, Access::Default);
    EXPECT_EQ(counted.fileLength(31), 2);
    // The text open uses what the record open learned, and takes channel 32 because 31 still holds
    // the file.
    ASSERT_TRUE(counted.openKnownText("DATA\\KWZVANSR.1", 32));
    EXPECT_EQ(counted.readLine(32), "ab");
    // Shows that the counter sees a lookup at all; otherwise the equality below could be 0 against
    // 0.
    EXPECT_GT(firstLookups, 0);
    EXPECT_EQ(counter.lookups, firstLookups);
}

// A vote-count file is missing every night: once the open by its exact name
// found nothing, the lookup does not ask for that name again.
TEST_F(DosFilesTest, ACreatingOpenAsksForTheExactNameOnce) {
    fs.writeFile("/board/DATA/KWZVANSR.1", "ab");
    LookupCounter counter(fs);
    DriveMap map{counter, "/board"};
    DosFiles counted{counter, map, trap};
    counted.openRecord("DATA\\KWZVANSR.1", 31, 2, Access::Default);  // DATA met under its own name
    const int before = counter.lookups;
    counted.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Default);
    EXPECT_TRUE(fs.exists("/board/DATA/KWZR1.RND"));
    // The directory's part, not the file's; and, for the first file made
    // there, once, its other spelling and its own: whether DATA folds case.
    EXPECT_EQ(counter.lookups - before, 3);
    counted.closeAllChannels();

    fs.writeFile("/board/DATA/kwzr2.rnd", "old");  // a case variant is still found through the index
    counted.openRecord("DATA\\KWZR2.RND", 34, 4, Access::Default);
    EXPECT_EQ(counted.fileLength(34), 3);
    EXPECT_FALSE(fs.exists("/board/DATA/KWZR2.RND"));
}

// Counts what the name lookups and opens ask of the host.
class HostAsks : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // The comparison covers all four counts, so one extra call of any of these kinds fails the
    // test.
    struct Counts {
        int opens = 0, stats = 0, stamps = 0, listings = 0;
        bool operator==(const Counts&) const = default;
    };
    HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) override {
        ++counts.opens;
        return ForwardingFileSystem::open(path, access, create);
    }
    HostResult<EntryKind> stat(const std::string& path) override {
        ++counts.stats;
        return ForwardingFileSystem::stat(path);
    }
    HostResult<DirectoryStamp> directoryStamp(const std::string& directory) override {
        ++counts.stamps;
        return ForwardingFileSystem::directoryStamp(directory);
    }
    HostResult<std::vector<DirEntry>> list(const std::string& directory) override {
        ++counts.listings;
        return ForwardingFileSystem::list(directory);
    }
    Counts counts;
};

// Found by googletest through the namespace, so a failed comparison prints counts instead of raw
// bytes.
void PrintTo(const HostAsks::Counts& c, std::ostream* os) {
    *os << c.opens << " opens, " << c.stats << " stats, " << c.stamps << " stamps, " << c.listings << " listings";
}

// The night's vote-count files, once the index holds their directory: each
// open is the creating open between two stamps, nothing else, but for the
// first, which also learns whether the directory folds case (a stamp that
// checks the index, the file's other spelling and its own).
TEST_F(DosFilesTest, AVoteCountFileTheIndexHoldsInNoSpellingIsMadeByOneOpenBetweenTwoStamps) {
    HostAsks host(fs);
    DriveMap map{host, "/board"};
    DosFiles counted{host, map, trap};
    counted.setDoorLockHeld(true);
    EXPECT_EQ(fileSizeProbe(counted, "DATA\\FILELOCK.KWZ"), -1);  // DATA listed
    for (const std::string number : {"1", "2", "3"}) {
        SCOPED_TRACE(number);
        host.counts = {};
        counted.openRecord("DATA\\KWZR" + number + ".RND", 34, 4, Access::Default);
        const HostAsks::Counts expected = number == "1" ? HostAsks::Counts{1, 2, 3, 0} : HostAsks::Counts{1, 0, 2, 0};
        EXPECT_EQ(host.counts, expected);
        EXPECT_TRUE(TallyChannels(counted).madeEmpty(34));
        counted.writeRecord(34, 1, record("abcd"));
        EXPECT_FALSE(TallyChannels(counted).madeEmpty(34));
        counted.closeChannel(34);
        EXPECT_EQ(hostFile("/board/DATA/KWZR" + number + ".RND"), "abcd");
    }
}

struct CreationOutcome {
    std::map<std::string, std::string> files;
    std::int64_t length = 0;  // of channel 34's file, right after its open
    bool madeEmpty = false;
    bool operator==(const CreationOutcome&) const = default;
};

void PrintTo(const CreationOutcome& o, std::ostream* os) {
    *os << "length " << o.length << (o.madeEmpty ? ", made empty" : "") << ", files "
        << testing::PrintToString(o.files);
}

// Whatever another program does to the name between the run's creations or
// during one, the open ends as an open through the full lookup would.
TEST_F(DosFilesTest, AVoteCountFileMadeMeanwhileIsOpenedAsTheFullLookupWouldOpenIt) {
    const struct {
        const char* name;
        std::function<void(MemoryFileSystem&)> before;  // after the index was kept, before the open
        std::function<void(MemoryFileSystem&)> during;  // right after the creating open made the file
        bool madeEmpty;
    } cases[] = {
        {"nothing", nullptr, nullptr, true},
        {"made under the exact name", [](MemoryFileSystem& m) { m.writeFile("/board/DATA/KWZR2.RND", "door"); },
         nullptr, false},
        {"made in lower case", [](MemoryFileSystem& m) { m.writeFile("/board/DATA/kwzr2.rnd", "door"); }, nullptr,
         false},
        {"made in mixed case, empty", [](MemoryFileSystem& m) { m.writeFile("/board/DATA/Kwzr2.Rnd", ""); }, nullptr,
         false},
        {"written right after the creation", nullptr,
         [](MemoryFileSystem& m) { m.writeFile("/board/DATA/KWZR2.RND", "door"); }, false},
        {"the directory made anew",
         [](MemoryFileSystem& m) {
             EXPECT_EQ(m.rename("/board/DATA", "/board/OLD"), 0);
             m.makeDirectory("/board/DATA");
         },
         nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](bool indexKept) {
            MemoryFileSystem host;
            host.makeDirectory("/board/DATA");
            ForwardingFileSystem watched(host);
            DriveMap map{watched, "/board"};
            DosFiles night{watched, map, trap};
            night.setDoorLockHeld(true);
            if (indexKept) {
                night.openRecord("DATA\\KWZR1.RND", 34, 4, Access::Default);
                night.closeChannel(34);
            } else {
                host.writeFile("/board/DATA/KWZR1.RND", "");
            }
            if (c.before) c.before(host);
            if (c.during) watched.duringCreation = [&] { c.during(host); };
            CreationOutcome outcome;
            night.openRecord("DATA\\KWZR2.RND", 34, 4, Access::Default);
            outcome.length = night.fileLength(34);
            outcome.madeEmpty = TallyChannels(night).madeEmpty(34);
            night.closeChannel(34);
            outcome.files = host.files();
            return outcome;
        };
        const CreationOutcome kept = run(true);
        EXPECT_EQ(kept, run(false));
        EXPECT_EQ(kept.madeEmpty, c.madeEmpty);
    }
}

}  // namespace
}  // namespace kwz::test
