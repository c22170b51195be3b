#include "files/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace kwz {

namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

bool toDescriptor(FileSystem::Handle h, int& fd) {
    if (h < 0 || h > INT_MAX) return false;
    fd = static_cast<int>(h);
    return true;
}

int accessFlags(OpenAccess access) {
    switch (access) {
        case OpenAccess::Read: return O_RDONLY;
        case OpenAccess::Write: return O_WRONLY;
        case OpenAccess::ReadWrite: return O_RDWR;
    }
    return O_RDONLY;
}

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    return EntryKind::Other;
}

// Errors after which the bytes already stored stand as a short write.
bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

int closeDescriptor(int fd) {
    // Linux frees the descriptor even when close reports EINTR: retrying
    // could close a descriptor opened meanwhile, so that is success.
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}

EntryKind kindOfEntry(DIR* dir, const dirent& entry) {
    switch (entry.d_type) {
        case DT_REG: return EntryKind::File;
        case DT_DIR: return EntryKind::Directory;
        case DT_LNK:
        case DT_UNKNOWN: {
            // A link counts as what it names; some file systems give no type at all.
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry.d_name, &st, 0) != 0) return EntryKind::Other;
            return kindOf(st.st_mode);
        }
        default: return EntryKind::Other;
    }
}

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kFineTimesMargin = 50'000'000;  // 50 ms
constexpr std::int64_t kWholeSecondTimesMargin = 3 * kNanosPerSecond;

std::int64_t nanosBetween(const timespec& earlier, const timespec& later) {
    return (static_cast<std::int64_t>(later.tv_sec) - earlier.tv_sec) * kNanosPerSecond +
           (static_cast<std::int64_t>(later.tv_nsec) - earlier.tv_nsec);
}

bool timeSettled(const timespec& time, const timespec& now) {
    const std::int64_t margin = time.tv_nsec == 0 ? kWholeSecondTimesMargin : kFineTimesMargin;
    return nanosBetween(time, now) >= margin;
}

FileStamp fileStampOf(const struct stat& st) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    FileStamp stamp;
    stamp.words = {static_cast<std::uint64_t>(st.st_dev),          static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),         static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                   static_cast<std::uint64_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_ctim.tv_sec),
                   static_cast<std::uint64_t>(st.st_ctim.tv_nsec)};
    // A file's times advance by the same clock ticks as a directory's.
    stamp.settled = directoryTimesSettled(st.st_mtim, st.st_ctim, now);
    return stamp;
}

HostResult<std::size_t> readFully(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (offset > kMaxOffset) return {0, EINVAL};
    std::size_t done = 0;
    while (done < buffer.size()) {
        if (offset + done > kMaxOffset) break;  // nothing lies beyond the largest offset
        ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return {done, errno};
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

// Disks whose deletions free blocks on the machine itself, and where a name
// removed while the file is held open goes at once. (A network share may
// keep such a file under a stand-in name until the last close instead.)
bool freesBlocksLocally(const struct statfs& disk) {
    constexpr unsigned long kExt = 0xEF53;
    constexpr unsigned long kXfs = 0x58465342;
    constexpr unsigned long kBtrfs = 0x9123683E;
    constexpr unsigned long kTmpfs = 0x01021994;
    constexpr unsigned long kF2fs = 0xF2F52010;
    const auto type = static_cast<unsigned long>(disk.f_type);
    return type == kExt || type == kXfs || type == kBtrfs || type == kTmpfs || type == kF2fs;
}

// Disks whose locks and exclusive creations the kernel of this machine
// decides for every process. One missing here only costs a run lock file.
bool onThisMachine(const struct statfs& disk) {
    if (freesBlocksLocally(disk)) return true;
    constexpr unsigned long kFat = 0x4d44;
    constexpr unsigned long kExfat = 0x2011BAB0;
    constexpr unsigned long kNtfs3 = 0x7366746e;
    constexpr unsigned long kOverlay = 0x794c7630;
    constexpr unsigned long kRamfs = 0x858458f6;
    constexpr unsigned long kZfs = 0x2fc12fc1;
    const auto type = static_cast<unsigned long>(disk.f_type);
    return type == kFat || type == kExfat || type == kNtfs3 || type == kOverlay || type == kRamfs || type == kZfs;
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// What fstat tells of an open file, and whether the file is the root of a
// mount (a file mounted over its name, as a bind mount of a file from
// elsewhere makes it): one statx where the host has it, for the open's one
// call; none for the mount where the host cannot tell (before Linux 5.8).
int factsOfOpenFile(int fd, struct stat& st, std::optional<bool>& mountRoot) {
#if defined(STATX_BASIC_STATS) && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx x {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &x) == 0) {
        st = {};
        st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
        st.st_ino = static_cast<ino_t>(x.stx_ino);
        st.st_mode = x.stx_mode;
        st.st_nlink = static_cast<nlink_t>(x.stx_nlink);
        st.st_uid = x.stx_uid;
        st.st_gid = x.stx_gid;
        st.st_size = static_cast<off_t>(x.stx_size);
        st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
        st.st_mtim = {static_cast<time_t>(x.stx_mtime.tv_sec), static_cast<long>(x.stx_mtime.tv_nsec)};
        st.st_ctim = {static_cast<time_t>(x.stx_ctime.tv_sec), static_cast<long>(x.stx_ctime.tv_nsec)};
        st.st_atim = {static_cast<time_t>(x.stx_atime.tv_sec), static_cast<long>(x.stx_atime.tv_nsec)};
        if ((x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
            mountRoot = (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        }
        return 0;
    }
    if (errno != ENOSYS) return errno;
#endif
    return ::fstat(fd, &st) == 0 ? 0 : errno;
}

// Something mounted over a file's name: the file is the root of a mount, or
// (where the host cannot tell that) on another device than its directory.
bool mountedOverItsName(const std::string& path, const struct stat& file, std::optional<bool> mountRoot) {
    if (mountRoot) return *mountRoot;
    struct stat directory {};
    return ::stat(parentOf(path).c_str(), &directory) == 0 && directory.st_dev != file.st_dev;
}

bool lacksNoReplaceRename(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
bool lacksHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace

HostResult<FileSystem::Handle> PosixFileSystem::open(const std::string& path, OpenAccess access, bool create) {
    justOpened_.reset();
    if (create) ++creations_;
    // O_NONBLOCK keeps a FIFO or device under a door file's name from
    // hanging the run in open; it changes nothing for regular files.
    int flags = accessFlags(access) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (create ? O_CREAT : 0);
    if (create && createsLocally(path)) {
        if (auto made = openMade(path, flags)) return *made;
    }
    const int fd = create ? createOrOpenOnceRoomFreed(path, flags) : createOrOpen(path, flags);
    if (fd < 0) return {0, errno};
    struct stat st {};
    std::optional<bool> mountRoot;
    if (int error = factsOfOpenFile(fd, st, mountRoot)) {
        closeDescriptor(fd);
        return {0, error};
    }
    if (!S_ISREG(st.st_mode)) {
        closeDescriptor(fd);
        return {0, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
    }
    if (mountedOverItsName(path, st, mountRoot)) {
        closeDescriptor(fd);
        return {0, EXDEV};
    }
    // Checked on the open file, so no rename in between can slip past it.
    if (access != OpenAccess::Read && st.st_nlink > 1 &&
        !renamedByLinkJustNow(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                              static_cast<std::uint64_t>(st.st_nlink))) {
        closeDescriptor(fd);
        return {0, EMLINK};
    }
    justOpened_ = Opened{fd, static_cast<std::uint64_t>(st.st_size), fileStampOf(st)};
    return {fd, 0};
}

// A file made by this very open is known without a look at it: an
// ordinary file with one name, empty, in its directory. So where a file is
// to be made, the open first makes it exclusively; only one that is there
// already (or anything else under the name) is opened and examined as
// every other. None: that is left to the plain open.
std::optional<HostResult<FileSystem::Handle>> PosixFileSystem::openMade(const std::string& path, int flags) {
    const int fd = createOrOpenOnceRoomFreed(path, flags | O_EXCL);
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        return HostResult<Handle>{0, errno};
    }
    justOpened_ = Opened{fd, 0, std::nullopt};
    return HostResult<Handle>{fd, 0};
}

// Where the disk is this machine's own. An exclusive creation on an NFS
// version 3 mount costs the server a second request to set the new file's
// times, more than the look it saves, which the client answers from what
// the creation brought back.
bool PosixFileSystem::createsLocally(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string_view within = slash == std::string::npos ? std::string_view(".")
                                    : slash == 0               ? std::string_view("/")
                                                               : std::string_view(path).substr(0, slash);
    for (const auto& [directory, local] : localCreations_)
        if (directory == within) return local;
    std::string directory = parentOf(path);
    struct statfs disk {};
    const bool local = ::statfs(directory.c_str(), &disk) == 0 && onThisMachine(disk);
    localCreations_.emplace_back(std::move(directory), local);
    return local;
}

HostResult<std::size_t> PosixFileSystem::readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    justOpened_.reset();
    int fd;
    if (!toDescriptor(h, fd)) return {0, EBADF};
    return readFully(fd, offset, buffer);
}

HostResult<std::size_t> PosixFileSystem::writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    justOpened_.reset();
    int fd;
    if (!toDescriptor(h, fd)) return {0, EBADF};
    if (offset > kMaxOffset || bytes.size() > kMaxOffset - offset) return {0, EFBIG};
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            const int error = errno;
            if (error == EINTR || roomFreedAfter(error)) continue;
            if (done > 0 && isDiskFull(error)) break;
            return {done, error};
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

HostResult<std::uint64_t> PosixFileSystem::length(Handle h) {
    int fd;
    if (!toDescriptor(h, fd)) return {0, EBADF};
    // Kept for a stamp asked next: a length changes nothing.
    if (justOpened_ && justOpened_->fd == fd) return {justOpened_->length, 0};
    justOpened_.reset();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {0, errno};
    return {static_cast<std::uint64_t>(st.st_size), 0};
}

int PosixFileSystem::truncate(Handle h, std::uint64_t newLength) {
    justOpened_.reset();
    int fd;
    if (!toDescriptor(h, fd)) return EBADF;
    if (newLength > kMaxOffset) return EFBIG;
    while (::ftruncate(fd, static_cast<off_t>(newLength)) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

int PosixFileSystem::sync(Handle h) {
    justOpened_.reset();
    int fd;
    if (!toDescriptor(h, fd)) return EBADF;
    // The data and the length are what matter; timestamps need no flush.
    while (::fdatasync(fd) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

int PosixFileSystem::close(Handle h) {
    justOpened_.reset();
    int fd;
    if (!toDescriptor(h, fd)) return EBADF;
    return closeDescriptor(fd);
}

HostResult<EntryKind> PosixFileSystem::stat(const std::string& path) {
    justOpened_.reset();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {EntryKind::Missing, 0};
        return {EntryKind::Missing, errno};
    }
    return {kindOf(st.st_mode), 0};
}

HostResult<std::vector<DirEntry>> PosixFileSystem::list(const std::string& directory) {
    justOpened_.reset();
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return {{}, errno};
    std::vector<DirEntry> entries;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        entries.push_back({entry->d_name, kindOfEntry(dir, *entry)});
    }
    ::closedir(dir);
    if (error) return {{}, error};
    return {std::move(entries), 0};
}

int PosixFileSystem::remove(const std::string& path) {
    justOpened_.reset();
    if (freeing_ == DeletedFreeing::WhereSlow) return timedRemoval(path);
    const int held = freeing_ == DeletedFreeing::Aside ? heldForFreeing(path) : -1;
    if (::unlink(path.c_str()) != 0) {
        const int error = errno;
        if (held >= 0) closeDescriptor(held);
        return error;
    }
    // The name is gone as with a plain unlink; only the freeing waits for the close.
    if (held >= 0) closer_.hand(held);
    return 0;
}

int PosixFileSystem::rename(const std::string& from, const std::string& to) {
    justOpened_.reset();
    return againIfRoomFreed([&] {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        int error = errno;
        if (!lacksNoReplaceRename(error)) return error;
        error = renameByLink(from, to);
        if (error == 0) rememberRenamedByLink(to);
        return error;
    });
}

namespace {

// Longer than any host keeps a file's attributes cached (FUSE: one second by default).
constexpr auto kCachedLinkCountLasts = std::chrono::seconds(10);

}  // namespace

void PosixFileSystem::rememberRenamedByLink(const std::string& to) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(renamedByLink_, [&](const auto& entry) { return now - entry.second > kCachedLinkCountLasts; });
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        renamedByLink_[{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}] = now;
}

// The second name is one this object gave and took away again: the file
// has one name, whatever a cached count still says.
bool PosixFileSystem::renamedByLinkJustNow(std::uint64_t device, std::uint64_t inode, std::uint64_t links) {
    if (links != 2) return false;
    const auto found = renamedByLink_.find({device, inode});
    return found != renamedByLink_.end() && std::chrono::steady_clock::now() - found->second <= kCachedLinkCountLasts;
}

int PosixFileSystem::replace(const std::string& from, const std::string& to) {
    justOpened_.reset();
    return againIfRoomFreed([&] { return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; });
}

int PosixFileSystem::link(const std::string& existing, const std::string& to) {
    justOpened_.reset();
    return againIfRoomFreed([&] { return ::link(existing.c_str(), to.c_str()) == 0 ? 0 : errno; });
}

void PosixFileSystem::freeDeleted(DeletedFreeing how) {
    freeing_ = how;
    timedFrees_ = 0;
    if (how == DeletedFreeing::Here) closer_.stop();
}

int PosixFileSystem::timedRemoval(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    if (::unlink(path.c_str()) != 0) return errno;
    freeTimes_[static_cast<std::size_t>(timedFrees_++)] = std::chrono::steady_clock::now() - start;
    if (timedFrees_ == kTimedFrees) {
        // The median: one deletion that lost the processor decides nothing.
        const auto middle = freeTimes_.begin() + kTimedFrees / 2;
        std::nth_element(freeTimes_.begin(), middle, freeTimes_.end());
        freeing_ = *middle >= slowFree_ ? DeletedFreeing::Aside : DeletedFreeing::Here;
    }
    return 0;
}

int PosixFileSystem::createOrOpen(const std::string& path, int flags) {
    int fd;
    do fd = ::open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int PosixFileSystem::createOrOpenOnceRoomFreed(const std::string& path, int flags) {
    const int fd = createOrOpen(path, flags);
    if (fd >= 0) return fd;
    const int error = errno;
    if (roomFreedAfter(error)) return createOrOpen(path, flags);
    errno = error;  // waiting for the closers may have set it
    return -1;
}

// Only a file whose last name this is and that has blocks to free is worth
// holding; anything else (or an open that fails) takes the plain deletion.
// O_PATH opens nothing the file's driver sees, needs no right to read it,
// and keeps O_NOFOLLOW's meaning: a symbolic link is held as itself.
int PosixFileSystem::heldForFreeing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_blocks > 0 &&
        onLocalDisk(static_cast<std::uint64_t>(st.st_dev), fd))
        return fd;
    closeDescriptor(fd);
    return -1;
}

bool PosixFileSystem::onLocalDisk(std::uint64_t device, int fd) {
    if (localDevice_ && localDevice_->first == device) return localDevice_->second;
    struct statfs disk {};
    const bool local = ::fstatfs(fd, &disk) == 0 && freesBlocksLocally(disk);
    localDevice_ = {device, local};
    return local;
}

// The disk was full: if deleted files were still being freed, it may not
// be once they are, as the plain deletion would have left it.
bool PosixFileSystem::roomFreedAfter(int error) { return isDiskFull(error) && closer_.drain(); }

int PosixFileSystem::syncDirectory(const std::string& directory) {
    justOpened_.reset();
    int fd;
    do fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    int error = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems cannot sync a directory at all; their entries are
        // as durable as they will ever be.
        if (errno != EINVAL) error = errno;
        break;
    }
    int closeError = closeDescriptor(fd);
    return error ? error : closeError;
}

HostResult<DirectoryStamp> PosixFileSystem::directoryStamp(const std::string& directory) {
    justOpened_.reset();
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) return {{}, errno};
    if (!S_ISDIR(st.st_mode)) return {{}, ENOTDIR};
    keepDirectoryOwner(directory, st);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The size changes with the entries on some hosts (tmpfs) and not on
    // others (ext4 grows it by blocks); it is one more word that may differ.
    // An entry count would not help more: a rename or a removal and a
    // creation within one tick leave it as it was, so the margin on the
    // times is what guards against changes the times cannot show.
    DirectoryStamp stamp;
    stamp.words = {static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                   static_cast<std::uint64_t>(st.st_ctim.tv_sec), static_cast<std::uint64_t>(st.st_ctim.tv_nsec),
                   static_cast<std::uint64_t>(st.st_size)};
    stamp.settled = directoryTimesSettled(st.st_mtim, st.st_ctim, now);
    return {std::move(stamp), 0};
}

namespace {

FileFacts factsOf(const struct stat& st) {
    FileFacts facts;
    facts.symbolicLink = S_ISLNK(st.st_mode);
    facts.kind = kindOf(st.st_mode);
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    facts.inode = static_cast<std::uint64_t>(st.st_ino);
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.links = static_cast<std::uint64_t>(st.st_nlink);
    facts.modified =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    facts.owner = st.st_uid;
    facts.ownedByUser = st.st_uid == ::geteuid();
    return facts;
}

}  // namespace

HostResult<FileFacts> PosixFileSystem::inspect(const std::string& path) {
    justOpened_.reset();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {FileFacts{}, 0};
        return {{}, errno};
    }
    FileFacts facts = factsOf(st);
    if (!facts.symbolicLink) return {facts, 0};
    struct stat target {};
    facts.kind = ::stat(path.c_str(), &target) == 0 ? kindOf(target.st_mode) : EntryKind::Missing;
    return {facts, 0};
}

HostResult<bool> PosixFileSystem::localDisk(const std::string& directory) {
    justOpened_.reset();
    struct statfs disk {};
    if (::statfs(directory.c_str(), &disk) != 0) return {false, errno};
    return {onThisMachine(disk), 0};
}

HostResult<FileSystem::Handle> PosixFileSystem::createNew(const std::string& path) {
    justOpened_.reset();
    ++creations_;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    const int fd = createOrOpenOnceRoomFreed(path, flags);
    if (fd < 0) return {0, errno};
    return {fd, 0};
}

HostResult<FileFacts> PosixFileSystem::inspectFollowed(const std::string& path) {
    justOpened_.reset();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {FileFacts{}, 0};
        return {{}, errno};
    }
    return {factsOf(st), 0};
}

HostResult<std::string> PosixFileSystem::linkTarget(const std::string& path) {
    justOpened_.reset();
    std::string target(PATH_MAX, '\0');
    const ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
    if (got < 0) return {{}, errno};
    if (static_cast<std::size_t>(got) >= target.size()) return {{}, ENAMETOOLONG};
    target.resize(static_cast<std::size_t>(got));
    return {std::move(target), 0};
}

HostResult<FileSystem::Handle> PosixFileSystem::lockDirectory(const std::string& directory) {
    justOpened_.reset();
    int fd;
    do fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return {0, errno};
    int error = 0;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        error = errno == EWOULDBLOCK ? EWOULDBLOCK : errno == ENOLCK || errno == EINVAL ? ENOTSUP : errno;
        break;
    }
    if (error) {
        closeDescriptor(fd);
        return {0, error};
    }
    return {fd, 0};
}

namespace {

bool mayAccess(const std::string& path, int mode) { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

}  // namespace

HostResult<EntryPermissions> PosixFileSystem::permissions(const std::string& path) {
    justOpened_.reset();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {{}, errno == ENOTDIR ? ENOENT : errno};
    const bool directory = S_ISDIR(st.st_mode);
    EntryPermissions permissions;
    permissions.read = mayAccess(path, directory ? R_OK | X_OK : R_OK);
    permissions.write = mayAccess(path, directory ? W_OK | X_OK : W_OK);
    permissions.owner = st.st_uid;
    permissions.group = st.st_gid;
    const uid_t user = ::geteuid();
    permissions.ownedByUser = st.st_uid == user;
    const std::string parent = parentOf(path);
    struct stat up {};
    if (::stat(parent.c_str(), &up) == 0 && mayAccess(parent, W_OK | X_OK)) {
        const bool sticky = (up.st_mode & S_ISVTX) != 0;
        permissions.moveOrRemove = !sticky || user == 0 || user == st.st_uid || user == up.st_uid;
    }
    return {permissions, 0};
}

int PosixFileSystem::copyOwnership(const std::string& model, const std::string& path) {
    justOpened_.reset();
    struct stat want {};
    struct stat have {};
    if (::stat(model.c_str(), &want) != 0) return errno;
    if (::lstat(path.c_str(), &have) != 0) return errno;
    int ownerError = 0;
    // Owner and group first: a change of owner clears the set-id bits.
    const bool ownersDiffer = have.st_uid != want.st_uid || have.st_gid != want.st_gid;
    if (ownersDiffer) {
        if (::lchown(path.c_str(), want.st_uid, want.st_gid) != 0) {
            ownerError = errno;
            // Not root: the group alone may still be one of the user's own.
            if (have.st_gid != want.st_gid) ::lchown(path.c_str(), static_cast<uid_t>(-1), want.st_gid);
        }
    }
    // Only what differs is set: a disk without owners and modes (FAT, a
    // share) shows every file alike, and would refuse to be asked at all.
    const bool modesDiffer = (have.st_mode & 07777) != (want.st_mode & 07777);
    if ((ownersDiffer || modesDiffer) && ::chmod(path.c_str(), want.st_mode & 07777) != 0) return errno;
    return ownerError ? EPERM : 0;
}

void PosixFileSystem::keepDirectoryOwner(const std::string& directory, const struct stat& st) {
    // Built whole the first time: clang judges a nested type with member initializers not
    // default-constructible while its class is being defined, and std::optional keeps that
    // answer. Later looks, two a vote-count file made, reuse the path's storage.
    if (!directoryOwner_) {
        directoryOwner_ = DirectoryOwner{directory, st.st_uid, st.st_gid, (st.st_mode & S_ISGID) != 0, creations_};
        return;
    }
    directoryOwner_->path.assign(directory);
    directoryOwner_->owner = st.st_uid;
    directoryOwner_->group = st.st_gid;
    directoryOwner_->setGroupId = (st.st_mode & S_ISGID) != 0;
    directoryOwner_->creations = creations_;
}

int PosixFileSystem::ownLikeItsDirectory(Handle h, const std::string& directory) {
    int fd;
    if (!toDescriptor(h, fd)) return EBADF;
    // A look from before the file was made may predate a change of owner.
    if (!directoryOwner_ || directoryOwner_->creations != creations_ || directoryOwner_->path != directory) {
        struct stat st {};
        if (::stat(directory.c_str(), &st) != 0) return errno;
        keepDirectoryOwner(directory, st);
    }
    if (!ownIds_) ownIds_.emplace(::geteuid(), ::getegid());
    const DirectoryOwner& want = *directoryOwner_;
    const bool ownerGiven = want.owner == ownIds_->first;
    const bool groupGiven = want.setGroupId || want.group == ownIds_->second;
    if (ownerGiven && groupGiven) return 0;  // the open's own look still stands
    justOpened_.reset();
    if (::fchown(fd, want.owner, want.group) == 0) return 0;
    const int error = errno;
    // Not root: the group alone may still be one of the user's own.
    if (!groupGiven) (void)::fchown(fd, static_cast<uid_t>(-1), want.group);
    return error;
}

bool directoryTimesSettled(const timespec& modified, const timespec& changed, const timespec& now) {
    // Both: the modification time can be set back by anyone who may write
    // the directory, the change time cannot.
    return timeSettled(modified, now) && timeSettled(changed, now);
}

int renameByLink(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return 0;
        int error = errno;
        ::unlink(to.c_str());  // back to one name: the rename did not happen
        return error;
    }
    int error = errno;
    if (!lacksHardLinks(error)) return error;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

HostResult<FileStamp> PosixFileSystem::fileStamp(Handle h) {
    const auto opened = std::exchange(justOpened_, std::nullopt);
    int fd;
    if (!toDescriptor(h, fd)) return {{}, EBADF};
    if (opened && opened->fd == fd && opened->stamp) return {*opened->stamp, 0};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {{}, errno};
    return {fileStampOf(st), 0};
}

HostResult<AheadReads::Handle> PosixAheadReads::open(const std::string& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return {0, errno};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeDescriptor(fd);
        return {0, EINVAL};
    }
    return {fd, 0};
}

HostResult<std::size_t> PosixAheadReads::readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    int fd;
    if (!toDescriptor(h, fd)) return {0, EBADF};
    return readFully(fd, offset, buffer);
}

HostResult<FileStamp> PosixAheadReads::stamp(Handle h) {
    int fd;
    if (!toDescriptor(h, fd)) return {{}, EBADF};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {{}, errno};
    return {fileStampOf(st), 0};
}

void PosixAheadReads::close(Handle h) {
    int fd;
    if (toDescriptor(h, fd)) closeDescriptor(fd);
}

}  // namespace kwz
