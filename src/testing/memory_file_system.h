#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "testing/file_system_call.h"

namespace kwz {

// Permission bits, owner and group of a file in memory.
struct MemoryOwnership {
    unsigned mode = 0644;
    unsigned owner = 1000;
    unsigned group = 1000;
    bool operator==(const MemoryOwnership&) const = default;
};

// Thrown (through everything: it is no std::exception) when a simulated
// crash stops the run. After it, every call fails with EIO and changes nothing.
struct SimulatedCrash {};

// How directories compare names: byte by byte as POSIX hosts do, or without
// regard to the case of a to z, each name spelt as it was created or last
// renamed to (as NTFS, FAT, exFAT and Samba shares do): there "kwzvote.qtn"
// and "KWZVOTE.QTN" are one file, listed in the spelling it was made with.
enum class NameCase { Sensitive, Folding };

// An in-memory host file system for tests: '/'-separated paths, case kept.
// It models durability (file data as of its last sync, directory entries as
// of their directory's last sync), so a crash can also drop what a power
// loss would; and it injects any host error into any operation. Files are
// limited to 1 GiB (EFBIG beyond), so a record far out cannot exhaust memory.
// A directory's stamp is exact: a number that changes with every change of
// its entries, the setup helpers', a power loss's and a restart's included.
class MemoryFileSystem : public FileSystem {
public:
    explicit MemoryFileSystem(NameCase names = NameCase::Sensitive);
    ~MemoryFileSystem() override;

    // --- setup and inspection (not counted, never faulted; all durable) ---
    void makeDirectory(const std::string& path);                      // parents too
    void writeFile(const std::string& path, std::string_view bytes);  // parents too
    // A symbolic link at `path` (parents made) to the absolute `target`, which
    // need not exist. Followed in the directories of any path and by stat,
    // list, permissions and the directory calls; open refuses it (ELOOP);
    // inspect, remove and rename see the link itself.
    void makeSymbolicLink(const std::string& path, const std::string& target);
    std::optional<std::string> readFile(const std::string& path) const;
    bool exists(const std::string& path) const;
    std::map<std::string, std::string> files() const;  // every file path -> contents
    // The time files are stamped with when created or changed (the system clock by default).
    void setWallClock(std::function<std::chrono::system_clock::time_point()> now);
    void setModified(const std::string& path, std::chrono::system_clock::time_point when);
    void setOwnership(const std::string& path, MemoryOwnership ownership);
    // The device an entry lies on (1 for all by default): another one than
    // its directory's stands for a file mounted over its name, which open
    // refuses (EXDEV) as the host file system of the program does.
    void setDevice(const std::string& path, std::uint64_t device);
    std::optional<MemoryOwnership> ownership(const std::string& path) const;
    // As a user who is not root: copyOwnership sets the bits, refuses owner and group.
    void refuseOwnerChanges(bool refuse);
    void setLocalDisk(bool local);
    // The user permissions() answers for (1000:1000 by default, the owner of
    // every entry made; 0 is the administrator, allowed everything).
    void setRunningUser(unsigned owner, unsigned group);
    // As a FUSE mount that leaves inode numbers to the kernel (exfat-fuse,
    // smbnetfs): inspect gives every path spelling a number of its own, so
    // two spellings of one file on a folding directory look like two files.
    void numberInodesByName(bool byName);
    // Whether a directory's lock (lockDirectory) is held by an open handle.
    bool directoryLocked(const std::string& path) const;

    // --- fault injection ---
    struct Fault {
        FsOp op;                   // one it can fail (faultable): injectFault refuses another
        std::string pathContains;  // empty matches every path (handle ops match the handle's path)
        int error;                 // errno returned
        int skip = 0;              // matching calls to let through first
        int times = 1;             // calls that fail after those (-1: every one)
    };
    void injectFault(Fault fault);
    // A bad place in the files whose path contains pathContains, the same
    // whatever the writes that meet it: while failures are left (-1: for
    // good), a write that reaches byte `offset` stores only the bytes before
    // it (a short write, as a host reports a failure after some bytes), and
    // one that starts there or beyond fails with `error`, using one up.
    struct BadSpot {
        std::string pathContains;
        std::uint64_t offset;
        int error;
        int times = 1;
    };
    void injectBadSpot(BadSpot spot);
    void clearFaults();  // the bad spots too
    // Total bytes all files may hold; a write beyond it stores what fits (a short write).
    void setSpaceLimit(std::optional<std::uint64_t> bytes);

    // --- crash simulation ---
    // The (n+1)-th call from now that changes anything (create, write,
    // truncate, remove, rename, replace, link) throws SimulatedCrash instead.
    void stopAfterMutations(std::int64_t n);
    std::int64_t mutationCount() const;
    std::int64_t syncCount() const;  // sync + syncDirectory calls that succeeded
    bool crashed() const;
    void powerLoss();  // files and entries go back to their last synced state
    void restart();    // drop open handles (and the locks they hold) and the crashed state: a new run may start

    // --- FileSystem ---
    HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) override;
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    HostResult<std::size_t> writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    HostResult<std::uint64_t> length(Handle h) override;
    [[nodiscard]] int truncate(Handle h, std::uint64_t length) override;
    [[nodiscard]] int sync(Handle h) override;
    [[nodiscard]] int close(Handle h) override;
    HostResult<EntryKind> stat(const std::string& path) override;
    HostResult<std::vector<DirEntry>> list(const std::string& directory) override;
    [[nodiscard]] int remove(const std::string& path) override;
    [[nodiscard]] int rename(const std::string& from, const std::string& to) override;
    [[nodiscard]] int replace(const std::string& from, const std::string& to) override;
    [[nodiscard]] int link(const std::string& existing, const std::string& to) override;
    [[nodiscard]] int syncDirectory(const std::string& directory) override;
    HostResult<DirectoryStamp> directoryStamp(const std::string& directory) override;
    HostResult<FileFacts> inspect(const std::string& path) override;
    // Every directory is on this machine's disk unless setLocalDisk(false):
    // then as on a share, where only the file server keeps two runs apart.
    HostResult<bool> localDisk(const std::string& directory) override;
    // Counted and faulted as an open.
    HostResult<Handle> createNew(const std::string& path) override;
    HostResult<FileFacts> inspectFollowed(const std::string& path) override;
    HostResult<std::string> linkTarget(const std::string& path) override;
    HostResult<Handle> lockDirectory(const std::string& directory) override;
    [[nodiscard]] int copyOwnership(const std::string& model, const std::string& path) override;
    // As a host: refused (EPERM) with refuseOwnerChanges.
    [[nodiscard]] int ownLikeItsDirectory(Handle h, const std::string& directory) override;
    // From the entry's mode bits as POSIX weighs them for the running user:
    // r and w of the owner's, the group's or the others' class (a
    // directory's x bit is not modelled), and the sticky bit (01000) of the
    // parent. Only answers: no other call enforces the bits.
    HostResult<EntryPermissions> permissions(const std::string& path) override;

    HostResult<FileStamp> fileStamp(Handle h) override;
    // Reads for the tally's workers: never counted, never faulted themselves,
    // but coming to nothing (an open fails, a read gives no byte) while a
    // fault that would match them is still to come.
    AheadReads* aheadReads() override;

private:
    struct State;
    class Ahead;
    std::unique_ptr<State> state_;
    std::unique_ptr<Ahead> ahead_;
};

}  // namespace kwz
