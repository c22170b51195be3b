#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/host_path.h"
#include "files/stamp_words.h"

namespace kwz {

// The host file system as the run needs it. Every call of the run reaches
// the disk through this interface, so tests can swap in an in-memory double
// that injects any host error or stops as a crash would. Paths are host
// paths; errors are errno values (0 is success).
enum class OpenAccess { Read, Write, ReadWrite };
enum class DeletedFreeing { Here, Aside, WhereSlow };
enum class EntryKind { Missing, File, Directory, Other };

struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::File;
};

// A host call's answer: dropping one would lose the error it may carry.
template <class T>
struct [[nodiscard]] HostResult {
    T value{};
    int error = 0;
    bool ok() const { return error == 0; }
};

// What a directory's entries look like from outside, cheaply: equal words
// mean no entry has been added, removed or renamed in between, as far as the
// host can tell. Each layer of file system adds words of its own, up to
// StampWords::kCapacity in all.
struct DirectoryStamp {
    StampWords words;
    // False while a change could still leave the words as they are (a host
    // whose timestamps advance in ticks, changed within the last few): then
    // the stamp shows later changes only as well as the clock does.
    bool settled = true;

    bool sameAs(const DirectoryStamp& other) const { return words == other.words; }
};

// What stands at a path, the last part of the path not followed when it is
// a symbolic link.
struct FileFacts {
    // What the path names; for a symbolic link, what the link points to
    // (Missing when it points nowhere).
    EntryKind kind = EntryKind::Missing;
    bool symbolicLink = false;
    // Equal device and inode: the same file, whatever its names.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t links = 1;  // the names the file has (hard links)
    std::chrono::system_clock::time_point modified{};
    // Who owns the entry itself (the link, for a link): none where the host
    // has no owner to compare with the program's user (Windows).
    std::optional<std::uint32_t> owner;
    bool ownedByUser = false;  // owner is the user the program runs as
};

// What the user the program runs as may do with an entry that exists, as
// the host's own permission checks answer it (the effective user and
// groups, and whatever else the host weighs, ACLs or a read-only mount),
// asked without trying anything, so nothing changes.
struct EntryPermissions {
    bool read = false;
    // A file: may be opened for writing. A directory: files may be
    // created, renamed and deleted in it.
    bool write = false;
    // The entry may be renamed or deleted: its directory allows that, and
    // where the directory is sticky (/tmp-like) the user owns the entry or
    // the directory (or is the administrator).
    bool moveOrRemove = false;
    std::uint32_t owner = 0;  // the host's user and group numbers
    std::uint32_t group = 0;
    bool ownedByUser = false;  // owner is the user the program runs as
};

// What an open file's contents look like from outside, cheaply: equal
// words mean the same file with nothing written to it in between, as far as
// the host can tell; `settled` as for a directory's stamp.
using FileStamp = DirectoryStamp;

class AheadReads;

class FileSystem {
public:
    using Handle = std::int64_t;

    virtual ~FileSystem() = default;

    // Opens an existing file; with create, a missing file is made empty
    // first. Never truncates. A directory fails with EISDIR. A symbolic link
    // as the last part of the path is never followed (ELOOP), a file on
    // another device than its directory (something mounted over the name)
    // is not opened (EXDEV), and a file with more than one name is not
    // opened for writing (EMLINK): what the run writes or shows must not
    // reach a file outside the board.
    virtual HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) = 0;
    // A short count means the end of the file (read) or a full disk (write).
    virtual HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    virtual HostResult<std::size_t> writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual HostResult<std::uint64_t> length(Handle h) = 0;
    [[nodiscard]] virtual int truncate(Handle h, std::uint64_t length) = 0;
    [[nodiscard]] virtual int sync(Handle h) = 0;
    [[nodiscard]] virtual int close(Handle h) = 0;

    // Missing is a result, not an error; an error means the path could not be examined.
    virtual HostResult<EntryKind> stat(const std::string& path) = 0;
    virtual HostResult<std::vector<DirEntry>> list(const std::string& directory) = 0;
    [[nodiscard]] virtual int remove(const std::string& path) = 0;
    // Fails with EEXIST when `to` exists: a rename never replaces silently.
    [[nodiscard]] virtual int rename(const std::string& from, const std::string& to) = 0;
    // Atomically puts `from` in place of `to`, which may exist.
    [[nodiscard]] virtual int replace(const std::string& from, const std::string& to) = 0;
    // A second name for an existing file; EEXIST when `to` exists.
    [[nodiscard]] virtual int link(const std::string& existing, const std::string& to) = 0;
    // Makes the directory's entries (creations, renames, removals) durable.
    [[nodiscard]] virtual int syncDirectory(const std::string& directory) = 0;
    // The directory's stamp. A file system that cannot give one answers
    // ENOTSUP, and nothing learned from its listings is trusted later.
    virtual HostResult<DirectoryStamp> directoryStamp(const std::string& directory);

    // The calls below have defaults that answer ENOTSUP, for a host that
    // has no such thing; the run then goes on without it.

    // Whether the directory is on a disk of this machine's own, where the
    // host's locks hold for every process that reaches it; false for a
    // network share or a FUSE mount, whatever lies behind it.
    virtual HostResult<bool> localDisk(const std::string& directory);
    // Makes a new empty file and opens it for writing, in one step that the
    // host (a file server too) refuses with EEXIST when anything has the name.
    virtual HostResult<Handle> createNew(const std::string& path);

    // The facts of the path (not following a symbolic link in its last
    // part); kind Missing when nothing is there.
    virtual HostResult<FileFacts> inspect(const std::string& path);
    // The same of what the path leads to, every symbolic link followed.
    virtual HostResult<FileFacts> inspectFollowed(const std::string& path);
    // What a symbolic link holds, as written in it (relative to the link's
    // directory unless absolute); EINVAL for anything else.
    virtual HostResult<std::string> linkTarget(const std::string& path);
    // Takes the host's exclusive advisory lock on a directory, without
    // waiting: EWOULDBLOCK while anyone else holds it (another process, or
    // another handle of this one). Only close(handle) gives it back, and the
    // host gives it back when the process ends, however it ends.
    virtual HostResult<Handle> lockDirectory(const std::string& directory);
    // Gives the file at `path` the permission bits of the file at `model`,
    // then its owner and group. 0 when all are set; EPERM when the bits are
    // set but the host refuses the owner or group (a user who is not root,
    // a group the user is not in).
    [[nodiscard]] virtual int copyOwnership(const std::string& model, const std::string& path);
    // Gives a file just created through h the owner and group of the
    // directory it was made in, where they differ from what the creation
    // gave it (a run as root in the board user's directories). 0 when they
    // are the directory's; EPERM when the host refuses (a user who is not
    // root); ENOTSUP where files have no owner to give (Windows).
    [[nodiscard]] virtual int ownLikeItsDirectory(Handle h, const std::string& directory);
    // What the user the program runs as may do with the entry at `path`
    // (followed when it is a symbolic link): ENOENT when nothing is there.
    // Used by --check to foresee what the run would be refused.
    virtual HostResult<EntryPermissions> permissions(const std::string& path);
    // The stamp of an open file (answered by the open's own look at the file
    // when asked next after it).
    virtual HostResult<FileStamp> fileStamp(Handle h);
    // A way to read files from other threads, beside the run's sequence;
    // none (nullptr) where the host offers no such thing.
    virtual AheadReads* aheadReads();
    // What a deletion costs after the name is gone (freeing the file's
    // blocks): Here on the deleting thread; Aside on threads of the file
    // system's own; WhereSlow here for the first few, then aside only if
    // those had to wait for the disk. Back to Here returns once everything
    // deleted so far is freed. Ignored by a host without such threads.
    virtual void freeDeleted(DeletedFreeing how);
    void freeDeletedInBackground(bool on) { freeDeleted(on ? DeletedFreeing::Aside : DeletedFreeing::Here); }

    virtual std::string errorText(int error) const;
    // How the paths of this file system are spelt (the in-memory one of the
    // tests is POSIX-style on every host).
    virtual PathStyle pathStyle() const { return PathStyle::Posix; }
};

// Reads of work done ahead of the run's sequence, on other threads: safe to
// call from any thread while the run goes on, and never anything the
// sequence itself meets (a test double neither counts these calls nor lets
// them use up an injected fault). Opens for reading only.
class AheadReads {
public:
    using Handle = FileSystem::Handle;
    virtual ~AheadReads() = default;
    virtual HostResult<Handle> open(const std::string& path) = 0;
    virtual HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    virtual HostResult<FileStamp> stamp(Handle h) = 0;
    virtual void close(Handle h) = 0;
};

}  // namespace kwz
