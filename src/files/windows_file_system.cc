#include "files/windows_file_system.h"

#include <aclapi.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <utility>

#include "files/windows_error_map.h"

namespace kwz {

namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max());
// One ReadFile or WriteFile moves at most this much; larger spans loop.
constexpr std::size_t kMaxTransfer = 1u << 30;

int lastError() { return errnoForWin32Error(::GetLastError()); }

HANDLE toHandle(FileSystem::Handle h) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h)); }
FileSystem::Handle fromHandle(HANDLE handle) {
    return static_cast<FileSystem::Handle>(reinterpret_cast<std::intptr_t>(handle));
}
bool validHandle(FileSystem::Handle h) { return h > 0 && toHandle(h) != INVALID_HANDLE_VALUE; }

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

DWORD accessRights(OpenAccess access) {
    switch (access) {
        case OpenAccess::Read: return GENERIC_READ;
        case OpenAccess::Write: return GENERIC_WRITE;
        case OpenAccess::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
    }
    return GENERIC_READ;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

EntryKind kindOfAttributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::File;
}

bool isDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// A directory, opened only to read its attributes.
HANDLE openDirectory(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::uint64_t ticksOf(LARGE_INTEGER time) { return static_cast<std::uint64_t>(time.QuadPart); }

constexpr std::uint64_t kTicksPerSecond = 10'000'000;             // 100 ns ticks
constexpr std::uint64_t kFineTimesMargin = kTicksPerSecond / 20;  // 50 ms: several of the system clock's ticks
constexpr std::uint64_t kWholeSecondTimesMargin = 3 * kTicksPerSecond;

// A time stamped within the last few ticks of the system clock could stay
// as it is through the next change. FAT keeps two-second write times (no
// fraction), so there the margin is longer. A time ahead of now never settles.
bool timeSettled(std::uint64_t time, std::uint64_t now) {
    const std::uint64_t margin = time % kTicksPerSecond == 0 ? kWholeSecondTimesMargin : kFineTimesMargin;
    return now >= time && now - time >= margin;
}

std::uint64_t systemTimeNow() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

HostResult<FileSystem::Handle> WindowsFileSystem::open(const std::string& path, OpenAccess access, bool create) {
    const std::wstring wide = widen(path);
    HANDLE handle =
        ::CreateFileW(wide.c_str(), accessRights(access), kShareAll, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Windows refuses to open a directory as a file with "access denied".
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return {0, EISDIR};
        }
        return {0, errnoForWin32Error(error)};
    }
    // A device or pipe under a door file's name (CON, NUL, a named pipe) is no file.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return {0, EINVAL};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        const int error = lastError();
        ::CloseHandle(handle);
        return {0, error};
    }
    // Checked on the open file, so no rename in between can slip past it:
    // what the run writes or shows must not reach a file outside the board.
    int refusal = 0;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        refusal = ELOOP;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        refusal = EISDIR;
    else if (access != OpenAccess::Read && info.nNumberOfLinks > 1)
        refusal = EMLINK;
    if (refusal) {
        ::CloseHandle(handle);
        return {0, refusal};
    }
    return {fromHandle(handle), 0};
}

HostResult<std::size_t> WindowsFileSystem::readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (!validHandle(h)) return {0, EBADF};
    if (offset > kMaxOffset) return {0, EINVAL};
    std::size_t done = 0;
    while (done < buffer.size()) {
        OVERLAPPED position = at(offset + done);
        const DWORD want = static_cast<DWORD>(std::min(buffer.size() - done, kMaxTransfer));
        DWORD got = 0;
        if (!::ReadFile(toHandle(h), buffer.data() + done, want, &got, &position)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return {done, lastError()};
        }
        if (got == 0) break;
        done += got;
    }
    return {done, 0};
}

HostResult<std::size_t> WindowsFileSystem::writeAt(Handle h, std::uint64_t offset,
                                                   std::span<const std::uint8_t> bytes) {
    if (!validHandle(h)) return {0, EBADF};
    if (offset > kMaxOffset || bytes.size() > kMaxOffset - offset) return {0, EFBIG};
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED position = at(offset + done);
        const DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, kMaxTransfer));
        DWORD put = 0;
        if (!::WriteFile(toHandle(h), bytes.data() + done, want, &put, &position)) {
            const DWORD error = ::GetLastError();
            if (done > 0 && isDiskFull(error)) break;
            return {done, errnoForWin32Error(error)};
        }
        if (put == 0) break;
        done += put;
    }
    return {done, 0};
}

HostResult<std::uint64_t> WindowsFileSystem::length(Handle h) {
    if (!validHandle(h)) return {0, EBADF};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(toHandle(h), &size)) return {0, lastError()};
    return {static_cast<std::uint64_t>(size.QuadPart), 0};
}

int WindowsFileSystem::truncate(Handle h, std::uint64_t newLength) {
    if (!validHandle(h)) return EBADF;
    if (newLength > kMaxOffset) return EFBIG;
    // Sets the end without moving any file pointer, as the reads and writes need none.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(newLength);
    return ::SetFileInformationByHandle(toHandle(h), FileEndOfFileInfo, &end, sizeof end) ? 0 : lastError();
}

int WindowsFileSystem::sync(Handle h) {
    if (!validHandle(h)) return EBADF;
    // Writes the file's data and its metadata (length, and its entry in the
    // directory on NTFS, whose log records the entry with the file) to the disk.
    return ::FlushFileBuffers(toHandle(h)) ? 0 : lastError();
}

int WindowsFileSystem::close(Handle h) {
    if (!validHandle(h)) return EBADF;
    if (heldLocks_.erase(h) > 0) ::ReleaseMutex(toHandle(h));
    return ::CloseHandle(toHandle(h)) ? 0 : lastError();
}

HostResult<EntryKind> WindowsFileSystem::stat(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int error = lastError();
        if (error == ENOENT || error == ENOTDIR) return {EntryKind::Missing, 0};
        return {EntryKind::Missing, error};
    }
    return {kindOfAttributes(attributes), 0};
}

HostResult<std::vector<DirEntry>> WindowsFileSystem::list(const std::string& directory) {
    std::wstring pattern = widen(directory);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // A directory with no entries at all (a drive's root) finds nothing.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {{}, 0};
        return {{}, lastError()};
    }
    std::vector<DirEntry> entries;
    int error = 0;
    do {
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
        entries.push_back({narrow(found.cFileName), kindOfAttributes(found.dwFileAttributes)});
    } while (::FindNextFileW(search, &found));
    if (::GetLastError() != ERROR_NO_MORE_FILES) error = lastError();
    ::FindClose(search);
    if (error) return {{}, error};
    return {std::move(entries), 0};
}

int WindowsFileSystem::remove(const std::string& path) { return ::DeleteFileW(widen(path).c_str()) ? 0 : lastError(); }

int WindowsFileSystem::rename(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists:
    // the host's own rename never replaces, so no link is needed here.
    // Write-through: the move is on the disk when the call returns.
    return ::MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : lastError();
}

int WindowsFileSystem::replace(const std::string& from, const std::string& to) {
    return ::MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastError();
}

int WindowsFileSystem::link(const std::string& existing, const std::string& to) {
    return ::CreateHardLinkW(widen(to).c_str(), widen(existing).c_str(), nullptr) ? 0 : lastError();
}

int WindowsFileSystem::syncDirectory(const std::string& directory) {
    // Windows has no flush of a directory's entries: renames and replaces
    // are written through as they happen, and a new file's entry is logged
    // with the file's own FlushFileBuffers. What is left is to say whether
    // the directory is there, as the POSIX hosts' sync does.
    HANDLE handle = openDirectory(widen(directory));
    if (handle == INVALID_HANDLE_VALUE) return lastError();
    ::CloseHandle(handle);
    return 0;
}

HostResult<DirectoryStamp> WindowsFileSystem::directoryStamp(const std::string& directory) {
    HANDLE handle = openDirectory(widen(directory));
    if (handle == INVALID_HANDLE_VALUE) return {{}, lastError()};
    BY_HANDLE_FILE_INFORMATION identity{};
    FILE_BASIC_INFO times{};
    const bool ok = ::GetFileInformationByHandle(handle, &identity) &&
                    ::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times);
    const int error = ok ? 0 : lastError();
    ::CloseHandle(handle);
    if (!ok) return {{}, error};
    if (!(identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {{}, ENOTDIR};
    const std::uint64_t now = systemTimeNow();
    const std::uint64_t written = ticksOf(times.LastWriteTime);
    const std::uint64_t changed = ticksOf(times.ChangeTime);
    DirectoryStamp stamp;
    stamp.words = {identity.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow, written,
                   changed};
    // Both: the last-write time can be set back by anyone who may write the
    // directory, the change time cannot.
    stamp.settled = timeSettled(written, now) && timeSettled(changed, now);
    return {std::move(stamp), 0};
}

HostResult<FileFacts> WindowsFileSystem::inspect(const std::string& path) {
    const std::wstring wide = widen(path);
    HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = lastError();
        if (error == ENOENT || error == ENOTDIR) return {FileFacts{}, 0};
        return {{}, error};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(handle, &info);
    const int error = ok ? 0 : lastError();
    ::CloseHandle(handle);
    if (!ok) return {{}, error};
    FileFacts facts;
    facts.symbolicLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.device = info.dwVolumeSerialNumber;
    facts.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.links = info.nNumberOfLinks;
    // File times count 100 ns ticks from 1601, 11644473600 seconds before 1970.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    const auto sinceEpoch = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(
        static_cast<std::int64_t>(ticks) - 116444736000000000LL);
    facts.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
    if (!facts.symbolicLink) {
        facts.kind = kindOfAttributes(info.dwFileAttributes);
        return {facts, 0};
    }
    const DWORD target = ::GetFileAttributesW(wide.c_str());  // follows the link
    facts.kind = target == INVALID_FILE_ATTRIBUTES ? EntryKind::Missing : kindOfAttributes(target);
    return {facts, 0};
}

HostResult<FileSystem::Handle> WindowsFileSystem::lockDirectory(const std::string& directory) {
    HANDLE dir = openDirectory(widen(directory));
    if (dir == INVALID_HANDLE_VALUE) return {0, lastError()};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(dir, &info);
    const int error = ok ? 0 : lastError();
    ::CloseHandle(dir);
    if (!ok) return {0, error};
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {0, ENOTDIR};
    wchar_t name[96];
    std::swprintf(name, std::size(name), L"Global\\kwzmaint-%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
                  info.nFileIndexHigh, info.nFileIndexLow);
    for (const auto& held : heldLocks_) {
        if (held.second == name) return {0, EWOULDBLOCK};
    }
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
    if (!mutex) return {0, lastError()};
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    // Abandoned: its last owner ended without giving it up; now it is ours.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return {0, waited == WAIT_TIMEOUT ? EWOULDBLOCK : lastError()};
    }
    const Handle handle = fromHandle(mutex);
    heldLocks_[handle] = name;
    return {handle, 0};
}

int WindowsFileSystem::copyOwnership(const std::string& model, const std::string& path) {
    const std::wstring from = widen(model);
    const std::wstring to = widen(path);
    const DWORD modelAttributes = ::GetFileAttributesW(from.c_str());
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    if (modelAttributes == INVALID_FILE_ATTRIBUTES || attributes == INVALID_FILE_ATTRIBUTES) return lastError();
    const DWORD readOnly = modelAttributes & FILE_ATTRIBUTE_READONLY;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != readOnly &&
        !::SetFileAttributesW(to.c_str(), (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) | readOnly)) {
        return lastError();
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL access = nullptr;
    const SECURITY_INFORMATION wanted =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD error =
        ::GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, wanted, &owner, &group, &access, nullptr, &descriptor);
    // A file system without security (FAT) has nothing to copy.
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return ENOTSUP;
    if (error != ERROR_SUCCESS) return errnoForWin32Error(error);
    std::wstring target = to;  // the call takes a writable name
    error = ::SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, access,
                                    nullptr);
    int result = error == ERROR_SUCCESS ? 0 : errnoForWin32Error(error);
    if (result == 0) {
        // Another owner needs the restore privilege, which a sysop's account may lack.
        error = ::SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner, group, nullptr,
                                        nullptr);
        if (error != ERROR_SUCCESS) result = EPERM;
    }
    ::LocalFree(descriptor);
    return result;
}

}  // namespace kwz
