#include "files/windows_error_map.h"

#include <windows.h>

#include <cerrno>

namespace kwz {

int errnoForWin32Error(unsigned long error) {
    switch (error) {
        // A missing directory on the way is a missing name, as on POSIX hosts.
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        // Another process holds the file without sharing it, or a byte range
        // locked; a name deleted while still open is not free yet either.
        case ERROR_SHARING_VIOLATION:
        case ERROR_DELETE_PENDING: return EBUSY;
        case ERROR_LOCK_VIOLATION: return EAGAIN;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_INVALID_HANDLE: return EBADF;
        // FAT and many network shares have no hard links.
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
        case ERROR_TOO_MANY_LINKS: return EMLINK;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK: return EINVAL;
        // Anything else (a sector that cannot be read, a share gone away)
        // must end the run, never pass for a missing file.
        default: return EIO;
    }
}

int lastErrorAsErrno() { return errnoForWin32Error(::GetLastError()); }

}  // namespace kwz
