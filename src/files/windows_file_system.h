#pragma once

#include <map>
#include <string>

#include "files/file_system.h"

namespace kwz {

// Reads for work ahead of the run: handles opened for reading alone, with
// the same sharing as the run's own, and reads positioned by each call, so
// any thread may use its own handle while the run goes on.
class WindowsAheadReads : public AheadReads {
public:
    HostResult<Handle> open(const std::string& path) override;
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    HostResult<FileStamp> stamp(Handle h) override;
    void close(Handle h) override;
};

// The host's own files through wide-character Win32 calls. Paths are UTF-8
// and may use either separator. Every file is opened sharing read, write
// and delete, as the door's deny-none opens do, so the door keeps its files
// open and renamed over while the run works. Reads and writes are
// positioned (no shared offset) and loop until done, so a short count means
// the end of the file or a full disk. Errors are errno values, mapped from
// the Win32 error once (windows_error_map.h).
class WindowsFileSystem : public FileSystem {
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
    // Volume serial number, file index, last-write and change times of the directory.
    HostResult<DirectoryStamp> directoryStamp(const std::string& directory) override;
    // Symbolic links and junctions are reparse points: never followed by an open.
    HostResult<FileFacts> inspect(const std::string& path) override;
    // False for a share (a UNC path or a mapped network drive).
    HostResult<bool> localDisk(const std::string& directory) override;
    // CREATE_NEW, which a share leaves to its server.
    HostResult<Handle> createNew(const std::string& path) override;
    HostResult<FileFacts> inspectFollowed(const std::string& path) override;
    // A named mutex per directory (its volume and file index), so every
    // process of this machine meets the same one; Windows gives it up when
    // the process ends, however it ends.
    HostResult<Handle> lockDirectory(const std::string& directory) override;
    // The read-only attribute, then the access list, owner and group.
    [[nodiscard]] int copyOwnership(const std::string& model, const std::string& path) override;
    // The file system's own access check, asked by opens with the wanted
    // rights that read and write nothing; the read-only attribute besides.
    HostResult<EntryPermissions> permissions(const std::string& path) override;
    // Volume serial number, file index, size, last-write and change times of the file.
    HostResult<FileStamp> fileStamp(Handle h) override;
    AheadReads* aheadReads() override { return &aheadReads_; }
    PathStyle pathStyle() const override { return PathStyle::Windows; }

private:
    HostResult<FileFacts> inspectAt(const std::string& path, bool followLinks);

    WindowsAheadReads aheadReads_;
    // The directory locks this object holds, by handle: a mutex is its
    // owner's again at every wait, so a second lock of one process is
    // refused from here, and close gives the mutex up before closing it.
    std::map<Handle, std::wstring> heldLocks_;
};

}  // namespace kwz
