#pragma once

#include <map>
#include <memory>
#include <string>

#include "files/file_system.h"

namespace kwz {

// A file system that reads a base and keeps every change in memory: a dry
// run sees its own creations, writes, removals and renames while the base is
// only ever opened for reading, stat-ed and listed. A base file is copied in
// at its first write (not when it is emptied); renames and links only move
// names, so a big answers file renamed costs nothing. Directories come from
// the base and cannot be renamed here (ENOTSUP). Sync calls succeed at once.
// A directory's stamp is the base's with a count of the overlay's own
// changes to that directory's entries (ENOTSUP where the base's already
// fills a stamp).
class OverlayFileSystem : public FileSystem {
public:
    explicit OverlayFileSystem(FileSystem& base);
    ~OverlayFileSystem() override;

    OverlayFileSystem(const OverlayFileSystem&) = delete;
    OverlayFileSystem& operator=(const OverlayFileSystem&) = delete;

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
    // A file of the overlay's own has one name, the size it holds and no times.
    HostResult<FileFacts> inspect(const std::string& path) override;
    HostResult<bool> localDisk(const std::string& directory) override;
    // A name the overlay sees nothing at is made in the overlay.
    HostResult<Handle> createNew(const std::string& path) override;
    // The base's lock: taking it changes no file.
    HostResult<Handle> lockDirectory(const std::string& directory) override;
    // Owner and mode are not kept in the overlay: succeeds for two files that exist.
    [[nodiscard]] int copyOwnership(const std::string& model, const std::string& path) override;
    // The base's answer for its own entries (a base file renamed or written
    // here answers as the base file); a file the overlay made answers as the
    // user's own (owner and group numbers 0): read, write, and moveOrRemove
    // as its directory allows.
    HostResult<EntryPermissions> permissions(const std::string& path) override;
    std::string errorText(int error) const override;
    PathStyle pathStyle() const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kwz
