#include "files/directory_swap.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "files/windows_error_map.h"
#include "files/windows_wide_text.h"

namespace kwz {

int writeNewFile(const std::string& path, std::string_view bytes, bool durable) {
    HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorAsErrno();
    int error = 0;
    while (error == 0 && !bytes.empty()) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(file, bytes.data(), chunk, &wrote, nullptr))
            error = lastErrorAsErrno();
        else if (wrote == 0)
            error = ENOSPC;
        else
            bytes.remove_prefix(wrote);
    }
    if (error == 0 && durable && !::FlushFileBuffers(file)) error = lastErrorAsErrno();
    if (!::CloseHandle(file) && error == 0) error = lastErrorAsErrno();
    return error;
}

int syncDirectoryEntries(const std::string& directory) {
    // No flush of a directory's entries on Windows: a new file's entry is
    // logged with its own FlushFileBuffers, renames are written through.
    const DWORD attributes = ::GetFileAttributesW(widen(directory).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastErrorAsErrno();
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
}

int syncFile(const std::string& path) {
    // FlushFileBuffers needs a handle that may write.
    HANDLE file =
        ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorAsErrno();
    int error = ::FlushFileBuffers(file) ? 0 : lastErrorAsErrno();
    if (!::CloseHandle(file) && error == 0) error = lastErrorAsErrno();
    return error;
}

int syncFileSystemOf(const std::string&) {
    // Flushing a whole volume takes an administrator's handle on it.
    return ENOSYS;
}

int exchangeDirectories(const std::string&, const std::string&) {
    // Windows cannot swap two names in one step.
    return ENOSYS;
}

}  // namespace kwz
