/*
 * Drives an overlay over an in-memory base and checks two things at once: that a change made
 * through the overlay is seen through it, and that the base beneath stays as it was. Calls go from
 * the overlay to a watcher, which logs would-be changes and counts bytes read, and from there to
 * the memory file system. The fixture snapshots the base once it is filled, and most tests end by
 * comparing against that snapshot. Some tests act on the memory file system directly, to play
 * another program or to set up links, permissions and faults the overlay must respect.
 */
#include "files/overlay_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/forwarding_file_system.h"
#include "testing/memory_file_system.h"

namespace kwz {
namespace {

using Handle = FileSystem::Handle;

// The base under watch: every call that could change it is written down,
// and so are the bytes read from it.
struct WatchedFileSystem : test::ForwardingFileSystem {
    // Both hooks capture this, so the object has to stay where it was built; the fixture holds it
    // as a plain member.
    explicit WatchedFileSystem(MemoryFileSystem& inner) : ForwardingFileSystem(inner) {
        beforeChange = [this](std::string_view call, const std::string& path) {
            changes.push_back(std::string(call) + " " + path);
        };
        afterRead = [this](std::size_t bytes) { bytesRead += bytes; };
    }

    // One entry a call, in call order, as the call's name, a space and the path. An entry is a
    // failure even if the base would have ended up with the same files.
    std::vector<std::string> changes;
    std::uint64_t bytesRead = 0;
};

// A base board of a few files, one of them big, seen through an overlay.
class OverlayFileSystemTest : public ::testing::Test {
protected:
    // Fills memory directly, past the watcher, so the set-up leaves no trace in the log. The
    // snapshot comes last because it has to include all of these files.
    OverlayFileSystemTest() {
        memory.writeFile("/b/DATA/KWZVOTE.QTN", "questions");
        memory.writeFile("/b/DATA/KWZVANSR.5", big);
        memory.writeFile("/b/DATA/KWZR1.RND", "old counts");
        memory.writeFile("/b/MENUS/KWZR1.MNU", "old results");
        memory.writeFile("/b/MENUS/KWZV5.MNU", "answers");
        memory.makeDirectory("/b/EMPTY");
        baseBefore = memory.files();
    }

    // A failed open is recorded with its path but does not end the test, since the helper returns
    // a value and so cannot use ASSERT.
    Handle openOrFail(const std::string& path, OpenAccess access, bool create = false) {
        auto opened = overlay.open(path, access, create);
        EXPECT_EQ(opened.error, 0) << path;
        return opened.value;
    }
    void write(Handle h, std::uint64_t offset, std::string_view text) {
        auto written = overlay.writeAt(h, offset, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        EXPECT_EQ(written.error, 0);
        EXPECT_EQ(written.value, text.size());
    }
    // Asking for more than the file holds is allowed: the buffer shrinks to what was really read,
    // so a request for 10 bytes placed 3 before the end gives a string of 3.
    std::string read(Handle h, std::uint64_t offset, std::size_t count) {
        std::string buffer(count, '?');
        auto got = overlay.readAt(h, offset, {reinterpret_cast<std::uint8_t*>(buffer.data()), count});
        EXPECT_EQ(got.error, 0);
        buffer.resize(got.value);
        return buffer;
    }
    // A file's whole contents through the overlay, or "<missing>".
    std::string contents(const std::string& path) {
        // A refused open of whatever kind gives "<missing>", so tests that care about the reason
        // check the error code of open itself.
        auto opened = overlay.open(path, OpenAccess::Read, false);
        if (!opened.ok()) return "<missing>";
        std::string bytes = read(opened.value, 0, static_cast<std::size_t>(overlay.length(opened.value).value));
        EXPECT_EQ(overlay.close(opened.value), 0);
        return bytes;
    }
    // Gathers the entries in a map, so tests compare names and kinds without depending on the
    // order the overlay lists them in.
    std::map<std::string, EntryKind> listing(const std::string& dir) {
        std::map<std::string, EntryKind> out;
        auto listed = overlay.list(dir);
        EXPECT_EQ(listed.error, 0) << dir;
        for (const auto& e : listed.value) out[e.name] = e.kind;
        return out;
    }
    // The log catches calls that were tried, the snapshot catches changed bytes or names, and the
    // two counters catch what memory itself took in. The sync count matters too: syncing a file of
    // the overlay must not sync the base. The set-up's own writes are not counted, or the zeros
    // could not hold.
    void expectBaseUntouched() {
        EXPECT_EQ(watched.changes, std::vector<std::string>{});
        EXPECT_EQ(memory.files(), baseBefore);
        EXPECT_EQ(memory.mutationCount(), 0);
        EXPECT_EQ(memory.syncCount(), 0);
    }

    // 4 MiB of 'v' and then "end", 4194307 bytes in all, so that a copy would show plainly in the
    // count of bytes read and the tail can be told from the rest.
    const std::string big = std::string(4u << 20, 'v') + "end";
    // Declaration order matters here: the watcher refers to memory and the overlay to the watcher,
    // so each is built after, and destroyed before, what it refers to.
    MemoryFileSystem memory;
    WatchedFileSystem watched{memory};
    OverlayFileSystem overlay{watched};
    std::map<std::string, std::string> baseBefore;
};

TEST_F(OverlayFileSystemTest, EveryKindOfChangeIsSeenThroughTheOverlayOnly) {
    // Create and write a new file.
    Handle created = openOrFail("/b/DATA/KWZR1.NEW", OpenAccess::Write, true);
    write(created, 0, "new file");
    EXPECT_EQ(overlay.sync(created), 0);
    EXPECT_EQ(overlay.close(created), 0);
    // Write into a base file: copied in, then changed.
    Handle question = openOrFail("/b/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite);
    write(question, 0, "Q");
    // Writes past the end: "questions" is 9 bytes long, so offsets 9 to 11 become a gap that must
    // read as zeros, and the file grows to 13 bytes.
    write(question, 12, "!");
    EXPECT_EQ(overlay.close(question), 0);
    // Empty and rewrite one, shorten another.
    Handle results = openOrFail("/b/MENUS/KWZR1.MNU", OpenAccess::Write);
    EXPECT_EQ(overlay.truncate(results, 0), 0);
    write(results, 0, "new results");
    EXPECT_EQ(overlay.close(results), 0);
    Handle counts = openOrFail("/b/DATA/KWZR1.RND", OpenAccess::ReadWrite);
    // Leaves "old" of "old counts"; the replace further down then puts another file under this
    // name.
    EXPECT_EQ(overlay.truncate(counts, 3), 0);
    EXPECT_EQ(overlay.close(counts), 0);
    // Names: rename, replace, link, remove.
    EXPECT_EQ(overlay.rename("/b/DATA/KWZVANSR.5", "/b/DATA/KWZVANSR.2"), 0);
    // Unlike rename, replace may land on a name in use: KWZR1.RND now holds "new file" and
    // KWZR1.NEW is gone.
    EXPECT_EQ(overlay.replace("/b/DATA/KWZR1.NEW", "/b/DATA/KWZR1.RND"), 0);
    EXPECT_EQ(overlay.link("/b/MENUS/KWZV5.MNU", "/b/MENUS/KWZV2.MNU"), 0);
    // Takes away the name the link was made from; the contents must live on under KWZV2.MNU.
    EXPECT_EQ(overlay.remove("/b/MENUS/KWZV5.MNU"), 0);
    EXPECT_EQ(overlay.syncDirectory("/b/DATA"), 0);

    // The length is given because the string holds zero bytes; built from the literal alone it
    // would stop after "Questions".
    EXPECT_EQ(contents("/b/DATA/KWZVOTE.QTN"), std::string("Questions\0\0\0!", 13));
    EXPECT_EQ(contents("/b/MENUS/KWZR1.MNU"), "new results");
    EXPECT_EQ(contents("/b/DATA/KWZR1.RND"), "new file");
    EXPECT_EQ(contents("/b/DATA/KWZR1.NEW"), "<missing>");
    EXPECT_EQ(contents("/b/DATA/KWZVANSR.2"), big);
    EXPECT_EQ(contents("/b/DATA/KWZVANSR.5"), "<missing>");
    EXPECT_EQ(contents("/b/MENUS/KWZV2.MNU"), "answers");
    EXPECT_EQ(contents("/b/MENUS/KWZV5.MNU"), "<missing>");
    EXPECT_EQ(overlay.stat("/b/DATA/KWZVANSR.5").value, EntryKind::Missing);
    EXPECT_EQ(overlay.stat("/b/DATA/KWZVANSR.2").value, EntryKind::File);
    EXPECT_EQ(overlay.stat("/b/DATA").value, EntryKind::Directory);

    using Kinds = std::map<std::string, EntryKind>;
    // The base still holds KWZVANSR.5, so the listing has to merge both sides: hide the base's old
    // names and add the overlay's new ones.
    EXPECT_EQ(
        listing("/b/DATA"),
        (Kinds{{"KWZR1.RND", EntryKind::File}, {"KWZVANSR.2", EntryKind::File}, {"KWZVOTE.QTN", EntryKind::File}}));
    EXPECT_EQ(listing("/b/MENUS"), (Kinds{{"KWZR1.MNU", EntryKind::File}, {"KWZV2.MNU", EntryKind::File}}));
    EXPECT_EQ(
        listing("/b"),
        (Kinds{{"DATA", EntryKind::Directory}, {"EMPTY", EntryKind::Directory}, {"MENUS", EntryKind::Directory}}));
    expectBaseUntouched();
}

TEST_F(OverlayFileSystemTest, ARenamedBigFileIsNeverCopied) {
    ASSERT_EQ(overlay.rename("/b/DATA/KWZVANSR.5", "/b/DATA/KWZVANSR.1"), 0);
    ASSERT_EQ(overlay.rename("/b/DATA/KWZVANSR.1", "/b/DATA/KWZVANSR.3"), 0);
    // Opened for writing on purpose: the copy has to wait for a first write, not be made by the
    // open.
    Handle h = openOrFail("/b/DATA/KWZVANSR.3", OpenAccess::ReadWrite);
    EXPECT_EQ(overlay.length(h).value, big.size());
    EXPECT_EQ(read(h, big.size() - 3, 10), "end");
    // Only the 3 bytes of "end" were fetched, so neither the two renames, the open nor the length
    // read any contents.
    EXPECT_EQ(watched.bytesRead, 3u);
    expectBaseUntouched();
}

TEST_F(OverlayFileSystemTest, LinkedNamesShareWritesAndHandlesOutliveNames) {
    ASSERT_EQ(overlay.link("/b/DATA/KWZVOTE.QTN", "/b/DATA/KWZVOTE.TMP"), 0);
    Handle h = openOrFail("/b/DATA/KWZVOTE.TMP", OpenAccess::ReadWrite);
    Handle reader = openOrFail("/b/DATA/KWZVOTE.QTN", OpenAccess::Read);
    ASSERT_EQ(overlay.remove("/b/DATA/KWZVOTE.QTN"), 0);
    write(h, 0, "Q");
    // The reader was opened while the contents still came from the base, and its name has since
    // been removed. It must follow the file to its copy, or it would go on reading "que".
    EXPECT_EQ(read(reader, 0, 3), "Que");  // an earlier handle sees the copy made for the write
    EXPECT_EQ(contents("/b/DATA/KWZVOTE.TMP"), "Questions");
    // A new file of the removed name is another file.
    Handle fresh = openOrFail("/b/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite, true);
    // Empty, not 9 bytes long: the base's file of that name must not show through again once the
    // overlay has removed it.
    EXPECT_EQ(overlay.length(fresh).value, 0u);
    expectBaseUntouched();
}

TEST_F(OverlayFileSystemTest, RefusesWhatTheHostWouldRefuse) {
    // The base still has this file, so the cases below that use it show that a removal hides it
    // from open, rename and directoryStamp alike.
    ASSERT_EQ(overlay.remove("/b/DATA/KWZR1.RND"), 0);
    Handle readOnly = openOrFail("/b/DATA/KWZVOTE.QTN", OpenAccess::Read);
    Handle writeOnly = openOrFail("/b/DATA/KWZVOTE.QTN", OpenAccess::Write);
    std::uint8_t byte;
    struct Case {
        const char* name;
        int error;
        int expected;
    };
    // The calls run while this list is being built, from top to bottom, and each entry keeps only
    // the resulting error. All share one overlay, so a call that wrongly succeeded could also
    // upset the entries after it. Note that a read-only handle gives EBADF for a write but EINVAL
    // for a truncate.
    const std::vector<Case> cases{
        {"open a missing file", overlay.open("/b/DATA/NONE", OpenAccess::Read, false).error, ENOENT},
        {"open a removed file", overlay.open("/b/DATA/KWZR1.RND", OpenAccess::Read, false).error, ENOENT},
        {"create in a missing directory", overlay.open("/b/NODIR/X", OpenAccess::Write, true).error, ENOENT},
        {"create below a file", overlay.open("/b/DATA/KWZVOTE.QTN/X", OpenAccess::Write, true).error, ENOTDIR},
        {"open a directory", overlay.open("/b/DATA", OpenAccess::Read, false).error, EISDIR},
        {"remove a missing file", overlay.remove("/b/DATA/NONE"), ENOENT},
        {"remove a directory", overlay.remove("/b/EMPTY"), EISDIR},
        {"rename onto a file", overlay.rename("/b/DATA/KWZVOTE.QTN", "/b/MENUS/KWZR1.MNU"), EEXIST},
        {"rename a removed file", overlay.rename("/b/DATA/KWZR1.RND", "/b/DATA/X"), ENOENT},
        {"rename into a missing directory", overlay.rename("/b/DATA/KWZVOTE.QTN", "/b/NODIR/X"), ENOENT},
        {"rename a directory", overlay.rename("/b/EMPTY", "/b/FULL"), ENOTSUP},
        {"replace a directory", overlay.replace("/b/DATA/KWZVOTE.QTN", "/b/EMPTY"), EISDIR},
        {"link onto a file", overlay.link("/b/DATA/KWZVOTE.QTN", "/b/MENUS/KWZV5.MNU"), EEXIST},
        {"link a directory", overlay.link("/b/EMPTY", "/b/E2"), EPERM},
        {"list a file", overlay.list("/b/DATA/KWZVOTE.QTN").error, ENOTDIR},
        {"list a missing directory", overlay.list("/b/NODIR").error, ENOENT},
        {"stamp a file", overlay.directoryStamp("/b/DATA/KWZVOTE.QTN").error, ENOTDIR},
        {"stamp a removed file", overlay.directoryStamp("/b/DATA/KWZR1.RND").error, ENOENT},
        {"stamp a missing directory", overlay.directoryStamp("/b/NODIR").error, ENOENT},
        {"read a write-only handle", overlay.readAt(writeOnly, 0, {&byte, 1}).error, EBADF},
        {"write a read-only handle", overlay.writeAt(readOnly, 0, {&byte, 1}).error, EBADF},
        {"truncate a read-only handle", overlay.truncate(readOnly, 0), EINVAL},
        {"an unknown handle", overlay.length(999).error, EBADF},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, c.expected) << c.name;
    // The refused write, truncate, renames and link must have left the file they named as it was.
    EXPECT_EQ(contents("/b/DATA/KWZVOTE.QTN"), "questions");
    EXPECT_EQ(overlay.stat("/b/DATA/KWZR1.RND/X").value, EntryKind::Missing);
    expectBaseUntouched();
}

// The dry run must stop where the run would: a base file with a second
// name is not opened for writing, though the overlay would only copy it.
TEST_F(OverlayFileSystemTest, ABaseFileWithTwoNamesIsNotOpenedForWriting) {
    // Made in the base itself, behind the overlay, so the snapshot has to be taken again to
    // include the new name.
    ASSERT_EQ(memory.link("/b/DATA/KWZVOTE.QTN", "/b/MENUS/KWZR2.MNU"), 0);
    baseBefore = memory.files();
    // Refused even with creation allowed, and by either name, while reading stays possible.
    EXPECT_EQ(overlay.open("/b/MENUS/KWZR2.MNU", OpenAccess::Write, true).error, EMLINK);
    EXPECT_EQ(overlay.open("/b/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite, false).error, EMLINK);
    EXPECT_EQ(contents("/b/MENUS/KWZR2.MNU"), "questions");
    EXPECT_EQ(overlay.inspect("/b/MENUS/KWZR2.MNU").value.links, 2u);
    // Once the overlay holds a file of its own under the name, that one has one name.
    ASSERT_EQ(overlay.remove("/b/MENUS/KWZR2.MNU"), 0);
    EXPECT_EQ(overlay.inspect("/b/MENUS/KWZR2.MNU").value.kind, EntryKind::Missing);
    Handle h = openOrFail("/b/MENUS/KWZR2.MNU", OpenAccess::Write, true);
    write(h, 0, "results");
    EXPECT_EQ(overlay.inspect("/b/MENUS/KWZR2.MNU").value.size, 7u);
    // The removal above happened in the overlay only, so the base's link count has not dropped to
    // 1.
    EXPECT_EQ(overlay.inspect("/b/DATA/KWZVOTE.QTN").value.links, 2u) << "the base still sees both names";

    // The directory lock is the base's own (it changes no file).
    auto locked = overlay.lockDirectory("/b/DATA");
    ASSERT_EQ(locked.error, 0);
    EXPECT_TRUE(memory.directoryLocked("/b/DATA"));
    // The lock's handle is closed through the overlay, which has to pass the close on, or the
    // base's directory would stay locked.
    EXPECT_EQ(overlay.close(locked.value), 0);
    EXPECT_FALSE(memory.directoryLocked("/b/DATA"));
    EXPECT_EQ(watched.changes, std::vector<std::string>{});
    EXPECT_EQ(memory.files(), baseBefore);
}

struct OverlayStampCase {
    std::string what;
    std::function<void(OverlayFileSystem&, MemoryFileSystem&)> act;  // on the overlay, or on its base
    // Holds in both directions: a directory named here must get a new stamp, and one left out must
    // keep its old one.
    std::set<std::string> changed;                                   // of /b/DATA and /b/MENUS
};

TEST_F(OverlayFileSystemTest, StampsChangeWithTheEntriesOfTheOverlayAndOfTheBase) {
    const OverlayStampCase cases[] = {
        {"a creation",
         [](OverlayFileSystem& o, MemoryFileSystem&) {
             EXPECT_EQ(o.close(o.open("/b/DATA/NEW", OpenAccess::Write, true).value), 0);
         },
         {"/b/DATA"}},
        {"a base file written and emptied",
         [](OverlayFileSystem& o, MemoryFileSystem&) {
             // Changes contents only. The directory has the same names as before, so its stamp
             // must not move even though the overlay now has its own copy of the file.
             Handle h = o.open("/b/DATA/KWZVOTE.QTN", OpenAccess::ReadWrite, false).value;
             EXPECT_TRUE(o.writeAt(h, 0, {reinterpret_cast<const std::uint8_t*>("Q"), 1}).ok());
             EXPECT_EQ(o.truncate(h, 0), 0);
             EXPECT_EQ(o.close(h), 0);
         },
         {}},
        {"a removal",
         [](OverlayFileSystem& o, MemoryFileSystem&) { EXPECT_EQ(o.remove("/b/MENUS/KWZV5.MNU"), 0); },
         {"/b/MENUS"}},
        {"a rename across",
         [](OverlayFileSystem& o, MemoryFileSystem&) {
             EXPECT_EQ(o.rename("/b/DATA/KWZR1.RND", "/b/MENUS/KWZR1.RND"), 0);
         },
         {"/b/DATA", "/b/MENUS"}},
        {"a replace",
         [](OverlayFileSystem& o, MemoryFileSystem&) {
             EXPECT_EQ(o.replace("/b/MENUS/KWZR1.MNU", "/b/MENUS/KWZV5.MNU"), 0);
         },
         {"/b/MENUS"}},
        {"a link",
         [](OverlayFileSystem& o, MemoryFileSystem&) {
             // Only the directory that gains a name changes; the one holding the linked file keeps
             // its stamp.
             EXPECT_EQ(o.link("/b/DATA/KWZVOTE.QTN", "/b/MENUS/KWZVOTE.QTN"), 0);
         },
         {"/b/MENUS"}},
        {"a refused rename",
         [](OverlayFileSystem& o, MemoryFileSystem&) {
             EXPECT_EQ(o.rename("/b/DATA/KWZVOTE.QTN", "/b/DATA/KWZR1.RND"), EEXIST);
         },
         {}},
        {"a file made in the base",
         [](OverlayFileSystem&, MemoryFileSystem& base) { base.writeFile("/b/DATA/BYOTHER", ""); },
         {"/b/DATA"}},
    };
    for (const auto& c : cases) {
        // A fresh base and overlay for each case, so that no stamp reflects what an earlier case
        // did.
        MemoryFileSystem base;
        for (const auto& [path, bytes] : memory.files()) base.writeFile(path, bytes);
        OverlayFileSystem o{base};
        std::map<std::string, DirectoryStamp> before;
        for (const char* dir : {"/b/DATA", "/b/MENUS"}) before[dir] = o.directoryStamp(dir).value;
        c.act(o, base);
        for (const auto& [dir, stamp] : before) {
            auto after = o.directoryStamp(dir);
            ASSERT_EQ(after.error, 0) << c.what << ": " << dir;
            // For "a link", this asks that the stamp of /b/MENUS differs and that of /b/DATA does
            // not.
            EXPECT_EQ(!after.value.sameAs(stamp), c.changed.count(dir) == 1) << c.what << ": " << dir;
        }
    }
}

// Overlays over overlays each add a word until the stamp is full; one more
// has no room for its own count and gives no stamp rather than one that
// would miss its changes.
TEST_F(OverlayFileSystemTest, AnOverlayWithNoRoomLeftInTheStampGivesNone) {
    // Held by pointer so that an overlay keeps its address when the vector grows; top and the
    // overlay above refer to it.
    std::vector<std::unique_ptr<OverlayFileSystem>> layers;
    FileSystem* top = &memory;
    std::size_t words = memory.directoryStamp("/b/DATA").value.words.size();
    while (words < StampWords::kCapacity) {
        layers.push_back(std::make_unique<OverlayFileSystem>(*top));
        top = layers.back().get();
        auto stamp = top->directoryStamp("/b/DATA");
        ASSERT_EQ(stamp.error, 0) << layers.size() << " overlays";
        // The increment both sets the expected size and moves the loop on: over a base stamp of 1
        // word, the first overlay must give 2, the next 3. A failed ASSERT leaves the test, so the
        // loop cannot run on without progress.
        ASSERT_EQ(stamp.value.words.size(), ++words);
    }
    const DirectoryStamp full = top->directoryStamp("/b/DATA").value;
    // Only the top overlay takes the removal, so the words from the layers below stay equal and
    // the difference has to come from its own.
    ASSERT_EQ(top->remove("/b/DATA/KWZR1.RND"), 0);
    EXPECT_FALSE(top->directoryStamp("/b/DATA").value.sameAs(full)) << "the top overlay's own word";
    OverlayFileSystem over{*top};
    EXPECT_EQ(over.directoryStamp("/b/DATA").error, ENOTSUP);
    // Lacking a stamp does not hinder other calls.
    EXPECT_EQ(over.stat("/b/DATA/KWZVOTE.QTN").value, EntryKind::File);
}

// A base file keeps the base's answer wherever the overlay moved it; a file
// of the overlay's own is the user's, as its directory allows.
TEST_F(OverlayFileSystemTest, PermissionsAreTheBasesForItsFilesWhereverTheyMoved) {
    memory.setOwnership("/b/MENUS/KWZV5.MNU", {0444, 1000, 1000});
    memory.setOwnership("/b/MENUS", {0555, 1000, 1000});
    // Succeeds although the directory's mode has no write bits: the overlay moves the name within
    // itself, and it is permissions that reports what the base would refuse.
    ASSERT_EQ(overlay.rename("/b/MENUS/KWZV5.MNU", "/b/MENUS/KWZV4.MNU"), 0);
    ASSERT_EQ(overlay.remove("/b/DATA/KWZR1.RND"), 0);
    EXPECT_EQ(overlay.close(openOrFail("/b/MENUS/KWZR9.MNU", OpenAccess::Write, true)), 0);

    const auto moved = overlay.permissions("/b/MENUS/KWZV4.MNU");
    ASSERT_EQ(moved.error, 0);
    EXPECT_FALSE(moved.value.write) << "the base file is read-only";
    const auto own = overlay.permissions("/b/MENUS/KWZR9.MNU");
    ASSERT_EQ(own.error, 0);
    // The overlay made this file, so no base file's mode limits writing to it; moving it still
    // depends on the directory, whose mode is 0555.
    EXPECT_TRUE(own.value.write);
    EXPECT_FALSE(own.value.moveOrRemove) << "its directory allows no change";
    // The base could still answer for both of these names, but the overlay has moved one and
    // removed the other, so they count as missing.
    EXPECT_EQ(overlay.permissions("/b/MENUS/KWZV5.MNU").error, ENOENT);
    EXPECT_EQ(overlay.permissions("/b/DATA/KWZR1.RND").error, ENOENT);
    EXPECT_TRUE(overlay.permissions("/b/DATA/KWZVOTE.QTN").value.write);
    expectBaseUntouched();
}

TEST_F(OverlayFileSystemTest, BaseErrorsComeThrough) {
    // Each fault names an operation and a part of the path it applies to.
    memory.injectFault({FsOp::Open, "KWZV5", EACCES});
    memory.injectFault({FsOp::List, "MENUS", EIO});
    memory.injectFault({FsOp::DirectoryStamp, "MENUS", EIO});
    EXPECT_EQ(overlay.open("/b/MENUS/KWZV5.MNU", OpenAccess::Read, false).error, EACCES);
    EXPECT_EQ(overlay.list("/b/MENUS").error, EIO);
    EXPECT_EQ(overlay.directoryStamp("/b/MENUS").error, EIO);
    test::ForwardingFileSystem stampless{memory};
    stampless.withoutStamps = true;
    // The overlay's own count is not enough for a stamp: without the base's part, a change made in
    // the base would go unseen.
    EXPECT_EQ(OverlayFileSystem{stampless}.directoryStamp("/b/DATA").error, ENOTSUP);
    EXPECT_EQ(overlay.errorText(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace kwz
