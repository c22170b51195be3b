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
#include <vector>

#include "files/windows_error_map.h"
#include "files/windows_wide_text.h"

namespace kwz {

namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max());
// One ReadFile or WriteFile moves at most this much; larger spans loop.
constexpr std::size_t kMaxTransfer = 1u << 30;

HANDLE toHandle(FileSystem::Handle h) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h)); }
FileSystem::Handle fromHandle(HANDLE handle) {
    return static_cast<FileSystem::Handle>(reinterpret_cast<std::intptr_t>(handle));
}
bool validHandle(FileSystem::Handle h) { return h > 0 && toHandle(h) != INVALID_HANDLE_VALUE; }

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

// Reads until the buffer is full or the file ends.
HostResult<std::size_t> readFully(HANDLE handle, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (offset > kMaxOffset) return {0, EINVAL};
    std::size_t done = 0;
    while (done < buffer.size()) {
        OVERLAPPED position = at(offset + done);
        const DWORD want = static_cast<DWORD>(std::min(buffer.size() - done, kMaxTransfer));
        DWORD got = 0;
        if (!::ReadFile(handle, buffer.data() + done, want, &got, &position)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return {done, lastErrorAsErrno()};
        }
        if (got == 0) break;
        done += got;
    }
    return {done, 0};
}

// What the run may open as a door file: a file on a disk, not a device or
// a pipe under a door file's name (CON, NUL), not a directory, not a
// reparse point (a symbolic link or junction, never followed). 0 when it
// may, else the refusal.
int refusalOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) return EINVAL;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return ELOOP;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    return 0;
}

// The identity, length and times of an open file, as the file system
// keeps them for the file itself (the directory's copy lags behind). A
// writer that keeps its handle open may have its last-write time set only
// when it closes: then an early count is as old as the worker's read, as
// any count of a file the door is writing is of some moment of the night.
HostResult<FileStamp> stampOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION identity{};
    FILE_BASIC_INFO times{};
    FILE_STANDARD_INFO size{};
    if (!::GetFileInformationByHandle(handle, &identity) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) ||
        !::GetFileInformationByHandleEx(handle, FileStandardInfo, &size, sizeof size)) {
        return {{}, lastErrorAsErrno()};
    }
    const std::uint64_t written = ticksOf(times.LastWriteTime);
    const std::uint64_t changed = ticksOf(times.ChangeTime);
    FileStamp stamp;
    stamp.words = {identity.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow,
                   static_cast<std::uint64_t>(size.EndOfFile.QuadPart), written, changed};
    // A file's times advance by the same clock ticks as a directory's.
    const std::uint64_t now = systemTimeNow();
    stamp.settled = timeSettled(written, now) && timeSettled(changed, now);
    return {std::move(stamp), 0};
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
    // A file this open made is known: no reparse point, no directory, one
    // name. Only what was there already is looked at.
    const bool made = create && ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (made && ::GetFileType(handle) == FILE_TYPE_DISK) return {fromHandle(handle), 0};
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) == FILE_TYPE_DISK && !::GetFileInformationByHandle(handle, &info)) {
        const int error = lastErrorAsErrno();
        ::CloseHandle(handle);
        return {0, error};
    }
    // Checked on the open file, so no rename in between can slip past it:
    // what the run writes or shows must not reach a file outside the board.
    int refusal = refusalOf(handle, info);
    if (!refusal && access != OpenAccess::Read && info.nNumberOfLinks > 1) refusal = EMLINK;
    if (refusal) {
        ::CloseHandle(handle);
        return {0, refusal};
    }
    return {fromHandle(handle), 0};
}

HostResult<bool> WindowsFileSystem::localDisk(const std::string& directory) {
    const std::wstring wide = widen(directory);
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(wide.c_str(), volume, MAX_PATH)) return {false, lastErrorAsErrno()};
    const UINT type = ::GetDriveTypeW(volume);
    return {type != DRIVE_REMOTE && !(volume[0] == L'\\' && volume[1] == L'\\'), 0};
}

HostResult<FileSystem::Handle> WindowsFileSystem::createNew(const std::string& path) {
    HANDLE handle = ::CreateFileW(widen(path).c_str(), accessRights(OpenAccess::Write), kShareAll, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {0, lastErrorAsErrno()};
    return {fromHandle(handle), 0};
}

HostResult<std::size_t> WindowsFileSystem::readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (!validHandle(h)) return {0, EBADF};
    return readFully(toHandle(h), offset, buffer);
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
    if (!::GetFileSizeEx(toHandle(h), &size)) return {0, lastErrorAsErrno()};
    return {static_cast<std::uint64_t>(size.QuadPart), 0};
}

int WindowsFileSystem::truncate(Handle h, std::uint64_t newLength) {
    if (!validHandle(h)) return EBADF;
    if (newLength > kMaxOffset) return EFBIG;
    // Sets the end without moving any file pointer, as the reads and writes need none.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(newLength);
    return ::SetFileInformationByHandle(toHandle(h), FileEndOfFileInfo, &end, sizeof end) ? 0 : lastErrorAsErrno();
}

int WindowsFileSystem::sync(Handle h) {
    if (!validHandle(h)) return EBADF;
    // Writes the file's data and its metadata (length, and its entry in the
    // directory on NTFS, whose log records the entry with the file) to the disk.
    return ::FlushFileBuffers(toHandle(h)) ? 0 : lastErrorAsErrno();
}

int WindowsFileSystem::close(Handle h) {
    if (!validHandle(h)) return EBADF;
    if (heldLocks_.erase(h) > 0) ::ReleaseMutex(toHandle(h));
    return ::CloseHandle(toHandle(h)) ? 0 : lastErrorAsErrno();
}

HostResult<EntryKind> WindowsFileSystem::stat(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int error = lastErrorAsErrno();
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
        return {{}, lastErrorAsErrno()};
    }
    std::vector<DirEntry> entries;
    int error = 0;
    do {
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
        entries.push_back({narrow(found.cFileName), kindOfAttributes(found.dwFileAttributes)});
    } while (::FindNextFileW(search, &found));
    if (::GetLastError() != ERROR_NO_MORE_FILES) error = lastErrorAsErrno();
    ::FindClose(search);
    if (error) return {{}, error};
    return {std::move(entries), 0};
}

int WindowsFileSystem::remove(const std::string& path) {
    return ::DeleteFileW(widen(path).c_str()) ? 0 : lastErrorAsErrno();
}

int WindowsFileSystem::rename(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists:
    // the host's own rename never replaces, so no link is needed here.
    // Write-through: the move is on the disk when the call returns.
    return ::MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : lastErrorAsErrno();
}

int WindowsFileSystem::replace(const std::string& from, const std::string& to) {
    return ::MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastErrorAsErrno();
}

int WindowsFileSystem::link(const std::string& existing, const std::string& to) {
    return ::CreateHardLinkW(widen(to).c_str(), widen(existing).c_str(), nullptr) ? 0 : lastErrorAsErrno();
}

int WindowsFileSystem::syncDirectory(const std::string& directory) {
    // Windows has no flush of a directory's entries: renames and replaces
    // are written through as they happen, and a new file's entry is logged
    // with the file's own FlushFileBuffers. What is left is to say whether
    // the directory is there, as the POSIX hosts' sync does.
    HANDLE handle = openDirectory(widen(directory));
    if (handle == INVALID_HANDLE_VALUE) return lastErrorAsErrno();
    ::CloseHandle(handle);
    return 0;
}

HostResult<DirectoryStamp> WindowsFileSystem::directoryStamp(const std::string& directory) {
    HANDLE handle = openDirectory(widen(directory));
    if (handle == INVALID_HANDLE_VALUE) return {{}, lastErrorAsErrno()};
    BY_HANDLE_FILE_INFORMATION identity{};
    FILE_BASIC_INFO times{};
    const bool ok = ::GetFileInformationByHandle(handle, &identity) &&
                    ::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times);
    const int error = ok ? 0 : lastErrorAsErrno();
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

HostResult<FileFacts> WindowsFileSystem::inspect(const std::string& path) { return inspectAt(path, false); }

HostResult<FileFacts> WindowsFileSystem::inspectFollowed(const std::string& path) { return inspectAt(path, true); }

// Owners are not told (FileFacts::owner stays empty): an access list, not one
// owner, decides what a user may do with a file here.
HostResult<FileFacts> WindowsFileSystem::inspectAt(const std::string& path, bool followLinks) {
    const std::wstring wide = widen(path);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle =
        ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = lastErrorAsErrno();
        if (error == ENOENT || error == ENOTDIR) return {FileFacts{}, 0};
        return {{}, error};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(handle, &info);
    const int error = ok ? 0 : lastErrorAsErrno();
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
    if (dir == INVALID_HANDLE_VALUE) return {0, lastErrorAsErrno()};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(dir, &info);
    const int error = ok ? 0 : lastErrorAsErrno();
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
    if (!mutex) return {0, lastErrorAsErrno()};
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    // Abandoned: its last owner ended without giving it up; now it is ours.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return {0, waited == WAIT_TIMEOUT ? EWOULDBLOCK : lastErrorAsErrno()};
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
    if (modelAttributes == INVALID_FILE_ATTRIBUTES || attributes == INVALID_FILE_ATTRIBUTES) return lastErrorAsErrno();
    const DWORD readOnly = modelAttributes & FILE_ATTRIBUTE_READONLY;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != readOnly &&
        !::SetFileAttributesW(to.c_str(), (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) | readOnly)) {
        return lastErrorAsErrno();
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

namespace {

// Whether the user this program runs as may open the entry with `rights`.
// An open is the file system's own answer, with everything it weighs: the
// access list (DELETE also granted by the parent's delete-child right), a
// read-only volume or share, the user's groups and privileges. It reads and
// writes nothing, so nothing changes. The rights are checked before the
// sharing, so a sharing violation means another process holds the entry
// open without sharing: the rights are there.
bool mayOpen(const std::wstring& path, DWORD rights, bool directory) {
    HANDLE handle = ::CreateFileW(path.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING,
                                  directory ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(handle);
    return true;
}

// The relative identifier, the last part of a security identifier: the
// number by which a sysop knows an account of one machine or domain.
std::uint32_t relativeIdOf(PSID sid) {
    if (!sid || !::IsValidSid(sid)) return 0;
    const UCHAR parts = *::GetSidSubAuthorityCount(sid);
    return parts == 0 ? 0 : static_cast<std::uint32_t>(*::GetSidSubAuthority(sid, parts - 1u));
}

// One part of this process's access token (its user, the owner of new files).
std::vector<std::uint8_t> tokenPart(TOKEN_INFORMATION_CLASS part) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, part, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, part, buffer.data(), size, &size)) buffer.clear();
    ::CloseHandle(token);
    return buffer;
}

// The user this process runs as, or the owner its new files get (the
// Administrators group for an elevated administrator): either is the user's own.
bool isUsersOwn(PSID owner) {
    const auto user = tokenPart(TokenUser);
    const auto newFiles = tokenPart(TokenOwner);
    return (!user.empty() && ::EqualSid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, owner)) ||
           (!newFiles.empty() && ::EqualSid(reinterpret_cast<const TOKEN_OWNER*>(newFiles.data())->Owner, owner));
}

// Owner and group of the entry; on a file system without security (FAT)
// none, and every file counts as the user's own.
void readOwners(const std::wstring& path, bool directory, EntryPermissions& permissions) {
    permissions.ownedByUser = true;
    HANDLE handle = ::CreateFileW(path.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                  directory ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    PSID owner = nullptr;
    PSID group = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error =
        ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &owner,
                          &group, nullptr, nullptr, &descriptor);
    ::CloseHandle(handle);
    if (error != ERROR_SUCCESS) return;
    if (owner) {
        permissions.owner = relativeIdOf(owner);
        permissions.ownedByUser = isUsersOwn(owner);
    }
    permissions.group = relativeIdOf(group);
    ::LocalFree(descriptor);
}

}  // namespace

HostResult<EntryPermissions> WindowsFileSystem::permissions(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());  // follows a link
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int error = lastErrorAsErrno();
        return {{}, error == ENOTDIR ? ENOENT : error};
    }
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Windows refuses to write, replace or delete a read-only file whatever
    // the access list says; on a directory the attribute means nothing.
    const bool readOnly = !directory && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    EntryPermissions permissions;
    permissions.read = mayOpen(wide, directory ? FILE_LIST_DIRECTORY | FILE_TRAVERSE : FILE_READ_DATA, directory);
    // A directory: creating files in it. Renaming or deleting one is that
    // file's own DELETE right, asked of each file.
    permissions.write = !readOnly && mayOpen(wide, directory ? FILE_ADD_FILE : FILE_WRITE_DATA, directory);
    permissions.moveOrRemove = !readOnly && mayOpen(wide, DELETE, directory);
    readOwners(wide, directory, permissions);
    return {permissions, 0};
}

HostResult<FileStamp> WindowsFileSystem::fileStamp(Handle h) {
    if (!validHandle(h)) return {{}, EBADF};
    return stampOf(toHandle(h));
}

HostResult<AheadReads::Handle> WindowsAheadReads::open(const std::string& path) {
    HANDLE handle = ::CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {0, lastErrorAsErrno()};
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
        refusalOf(handle, info) != 0) {
        ::CloseHandle(handle);
        return {0, EINVAL};
    }
    return {fromHandle(handle), 0};
}

HostResult<std::size_t> WindowsAheadReads::readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (!validHandle(h)) return {0, EBADF};
    return readFully(toHandle(h), offset, buffer);
}

HostResult<FileStamp> WindowsAheadReads::stamp(Handle h) {
    if (!validHandle(h)) return {{}, EBADF};
    return stampOf(toHandle(h));
}

void WindowsAheadReads::close(Handle h) {
    if (validHandle(h)) ::CloseHandle(toHandle(h));
}

}  // namespace kwz
