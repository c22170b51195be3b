#pragma once

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/file_system.h"
#include "files/posix_background_closer.h"

namespace kwz {

// Reads for work ahead of the run: plain descriptors and positioned reads,
// which the host keeps apart per descriptor, so any thread may use them.
class PosixAheadReads : public AheadReads {
public:
    HostResult<Handle> open(const std::string& path) override;
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    HostResult<FileStamp> stamp(Handle h) override;
    void close(Handle h) override;
};

// The host's own files through POSIX calls. Handles are file descriptors,
// opened close-on-exec; reads and writes are positioned (no shared offset)
// and loop until done, so a short count means the end of the file or a full
// disk. Thread-compatible. The one thing it holds is the length its last
// open saw: the open examines the file anyway (or made it, empty), and a
// length asked for next, with no call between, is answered by that look.
class PosixFileSystem : public FileSystem {
public:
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
    // Device, inode, modification and change times, and size of the directory.
    HostResult<DirectoryStamp> directoryStamp(const std::string& directory) override;
    HostResult<FileFacts> inspect(const std::string& path) override;
    // By the file system's type: the disks of this machine (ext4, XFS,
    // Btrfs, tmpfs, FAT ...) are; NFS, SMB and FUSE are not.
    HostResult<bool> localDisk(const std::string& directory) override;
    // O_CREAT | O_EXCL, which a network file system leaves to its server.
    HostResult<Handle> createNew(const std::string& path) override;
    HostResult<FileFacts> inspectFollowed(const std::string& path) override;
    HostResult<std::string> linkTarget(const std::string& path) override;
    // flock on the directory itself: nothing is created in the board.
    HostResult<Handle> lockDirectory(const std::string& directory) override;
    [[nodiscard]] int copyOwnership(const std::string& model, const std::string& path) override;
    // fchown, only where the directory's owner or group is not what a
    // creation by this process gives (its user, and its group unless the
    // directory is set-group-ID). The directory as a look at it taken since
    // the file was made tells (a directory stamp's), else asked here; the
    // process's own user and group learned at the first file made.
    [[nodiscard]] int ownLikeItsDirectory(Handle h, const std::string& directory) override;
    // access(2) as the effective user for read and write (search too for a
    // directory); the sticky rule of the parent directory by the owners.
    HostResult<EntryPermissions> permissions(const std::string& path) override;

    // Device, inode, size, modification and change times of the file.
    HostResult<FileStamp> fileStamp(Handle h) override;
    AheadReads* aheadReads() override { return &aheadReads_; }
    // Aside: a deleted file of a local disk is held open while its name is
    // removed and closed by a thread of its own, where the freeing of its
    // blocks then happens. A call that finds the disk full while some are
    // still being freed waits for them and is made once more, so it meets
    // the disk as the plain deletion would have left it. WhereSlow: the
    // first deletions are timed here; aside once their median took
    // `slowFree` or more.
    void freeDeleted(DeletedFreeing how) override;

    explicit PosixFileSystem(std::chrono::nanoseconds slowFree = kSlowFree) : slowFree_(slowFree) {}
    // A free that drops pages still in memory (files written minutes ago)
    // takes some microseconds: handed to a closer it costs more than it
    // saves, on one processor most. One that waits for the disk (blocks
    // written long ago, a discard to issue) takes tens or hundreds.
    static constexpr std::chrono::nanoseconds kSlowFree = std::chrono::microseconds(40);
    static constexpr int kTimedFrees = 8;

private:
    int createOrOpen(const std::string& path, int flags);
    // The same, made once more if the disk was full while deleted files were
    // still being freed; errno tells why when it still fails.
    int createOrOpenOnceRoomFreed(const std::string& path, int flags);
    bool roomFreedAfter(int error);
    // A change of names (0 or errno), made once more if the disk was full
    // while deleted files were still being freed.
    template <class Call>
    int againIfRoomFreed(Call call) {
        const int error = call();
        return roomFreedAfter(error) ? call() : error;
    }
    int heldForFreeing(const std::string& path);
    void rememberRenamedByLink(const std::string& to);
    bool renamedByLinkJustNow(std::uint64_t device, std::uint64_t inode, std::uint64_t links);
    bool onLocalDisk(std::uint64_t device, int fd);

    std::optional<HostResult<Handle>> openMade(const std::string& path, int flags);
    bool createsLocally(const std::string& path);
    struct Opened {
        int fd;
        std::uint64_t length;
        std::optional<FileStamp> stamp;  // none for a file the open made: asked when wanted
    };
    PosixAheadReads aheadReads_;
    std::optional<Opened> justOpened_;  // cleared by every other call
    int timedRemoval(const std::string& path);
    DeletedFreeing freeing_ = DeletedFreeing::Here;
    std::chrono::nanoseconds slowFree_;
    int timedFrees_ = 0;
    std::array<std::chrono::nanoseconds, kTimedFrees> freeTimes_{};
    std::optional<std::pair<std::uint64_t, bool>> localDevice_;
    // Each directory a file was made in, and whether its disk is this
    // machine's own: a board makes its files in two or three.
    std::vector<std::pair<std::string, bool>> localCreations_;
    // The owner of the directory last looked at, and how many creating
    // opens had been made by then: a look taken after a file was made is as
    // good as one of ownLikeItsDirectory's own for that file.
    struct DirectoryOwner {
        std::string path;
        uid_t owner = 0;
        gid_t group = 0;
        bool setGroupId = false;
        std::uint64_t creations = 0;
    };
    void keepDirectoryOwner(const std::string& directory, const struct stat& st);
    std::optional<DirectoryOwner> directoryOwner_;
    std::uint64_t creations_ = 0;
    // The user and group this process runs as: the program never changes them.
    std::optional<std::pair<uid_t, gid_t>> ownIds_;
    BackgroundCloser closer_;
    // Files this object has just moved by a second name and the removal of
    // the first (a host without RENAME_NOREPLACE), with when: a FUSE mount
    // may go on reporting two names for a moment (its cached attributes).
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::chrono::steady_clock::time_point> renamedByLink_;
};

// Whether a directory whose timestamps read `modified` and `changed` at
// `now` would show the next change of its entries. The host stamps changes
// from a clock that advances in ticks, so a change within a tick of the last
// one can leave both times as they were; the margin is several ticks. Times
// with no fraction of a second come from a host that keeps whole seconds
// (FAT keeps two), so there the margin is longer than that. A time ahead of
// `now` (a share whose clock runs ahead) never settles.
bool directoryTimesSettled(const timespec& modified, const timespec& changed, const timespec& now);

// The rename without replacing for file systems that lack RENAME_NOREPLACE:
// a second name, then the old one removed (undone if that fails). Where hard
// links are not supported either (FAT), it checks that `to` is free and
// renames: the one case with a window in which a racing creation is lost.
[[nodiscard]] int renameByLink(const std::string& from, const std::string& to);

}  // namespace kwz
