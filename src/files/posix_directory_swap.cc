/*
 * Writes new files, flushes files, directories or a whole file system, and exchanges two paths,
 * each call returning 0 or an errno value. Every descriptor is opened and closed within its call,
 * so nothing is shared between calls.
 */
#include "files/directory_swap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kwz {

namespace {

// Callers pass errno as an argument, so it is read before close can overwrite it: EIO from a write
// stays EIO even if close fails too.
int closeKeepingFirstError(int fd, int error) {
    const int closed = ::close(fd) == 0 ? 0 : errno;
    return error != 0 ? error : closed;
}

}  // namespace

int writeNewFile(const std::string& path, std::string_view bytes, bool durable) {
    // O_EXCL refuses a name already there with EEXIST, so nothing is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return closeKeepingFirstError(fd, errno);
        }
        // Zero sets no errno, and retrying might loop forever.
        if (wrote == 0) return closeKeepingFirstError(fd, ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    // The fsync covers the contents; the new name needs syncDirectoryEntries on its directory.
    return closeKeepingFirstError(fd, !durable || ::fsync(fd) == 0 ? 0 : errno);
}

int syncDirectoryEntries(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    return closeKeepingFirstError(fd, ::fsync(fd) == 0 ? 0 : errno);
}

int syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    return closeKeepingFirstError(fd, ::fsync(fd) == 0 ? 0 : errno);
}

int syncFileSystemOf(const std::string& directory) {
#if defined(__linux__)
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    return closeKeepingFirstError(fd, ::syncfs(fd) == 0 ? 0 : errno);
#else
    (void)directory;
    return ENOSYS;
#endif
}

int exchangeDirectories(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    // Atomic: both paths must exist, on one file system, and neither name is missing at any
    // moment.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
    (void)a;
    (void)b;
    return ENOSYS;
#endif
}

}  // namespace kwz
