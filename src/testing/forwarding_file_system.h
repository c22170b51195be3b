#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "files/file_system.h"

namespace kwz::test {

// Forwards every call to another file system, with hooks so a test can
// watch what the run changes, act as another process in the middle of one
// of the run's calls, or make the directory stamps as poor as a real host's
// can be. A hook left empty costs the call nothing.
class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

    // Runs before every call that would change the disk: its name and its
    // path ("" for a call on a handle).
    std::function<void(std::string_view call, const std::string& path)> beforeChange;
    // Runs after every read with the number of bytes it returned.
    std::function<void(std::size_t bytes)> afterRead;
    // Runs once, inside the next open that creates its file, after the creation.
    std::function<void()> duringCreation;
    // Runs once, right after the next link that succeeds.
    std::function<void()> afterLink;
    // Runs once, right after the next stamp is taken.
    std::function<void()> afterNextStamp;
    // Applied to every stamp before it is returned.
    std::function<void(DirectoryStamp&)> stampAsSeen;
    // Answers ENOTSUP for stamps, as a file system that has none.
    bool withoutStamps = false;
    // Answers ENOTSUP for directory locks, as a host that has none.
    bool withoutDirectoryLocks = false;

    HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) override {
        if (create || access != OpenAccess::Read) changing("open for change", path);
        const bool creates = create && duringCreation && isMissing(path);
        auto opened = inner_.open(path, access, create);
        if (creates && opened.ok()) std::exchange(duringCreation, nullptr)();
        return opened;
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        auto read = inner_.readAt(h, offset, buffer);
        if (afterRead) afterRead(read.value);
        return read;
    }
    HostResult<std::size_t> writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        changing("write", "");
        return inner_.writeAt(h, offset, bytes);
    }
    HostResult<std::uint64_t> length(Handle h) override { return inner_.length(h); }
    [[nodiscard]] int truncate(Handle h, std::uint64_t n) override {
        changing("truncate", "");
        return inner_.truncate(h, n);
    }
    [[nodiscard]] int sync(Handle h) override {
        changing("sync", "");
        return inner_.sync(h);
    }
    [[nodiscard]] int close(Handle h) override { return inner_.close(h); }
    HostResult<EntryKind> stat(const std::string& path) override { return inner_.stat(path); }
    HostResult<std::vector<DirEntry>> list(const std::string& directory) override { return inner_.list(directory); }
    [[nodiscard]] int remove(const std::string& path) override {
        changing("remove", path);
        return inner_.remove(path);
    }
    [[nodiscard]] int rename(const std::string& from, const std::string& to) override {
        changing("rename", from);
        return inner_.rename(from, to);
    }
    [[nodiscard]] int replace(const std::string& from, const std::string& to) override {
        changing("replace", from);
        return inner_.replace(from, to);
    }
    [[nodiscard]] int link(const std::string& existing, const std::string& to) override {
        changing("link", existing);
        const int error = inner_.link(existing, to);
        if (error == 0 && afterLink) std::exchange(afterLink, nullptr)();
        return error;
    }
    [[nodiscard]] int syncDirectory(const std::string& directory) override {
        changing("syncDirectory", directory);
        return inner_.syncDirectory(directory);
    }
    HostResult<FileFacts> inspect(const std::string& path) override { return inner_.inspect(path); }
    HostResult<bool> localDisk(const std::string& directory) override { return inner_.localDisk(directory); }
    HostResult<Handle> createNew(const std::string& path) override {
        changing("create", path);
        return inner_.createNew(path);
    }
    HostResult<FileFacts> inspectFollowed(const std::string& path) override { return inner_.inspectFollowed(path); }
    HostResult<std::string> linkTarget(const std::string& path) override { return inner_.linkTarget(path); }
    HostResult<EntryPermissions> permissions(const std::string& path) override { return inner_.permissions(path); }
    HostResult<Handle> lockDirectory(const std::string& directory) override {
        if (withoutDirectoryLocks) return FileSystem::lockDirectory(directory);
        return inner_.lockDirectory(directory);
    }
    [[nodiscard]] int copyOwnership(const std::string& model, const std::string& path) override {
        changing("copyOwnership", path);
        return inner_.copyOwnership(model, path);
    }
    [[nodiscard]] int ownLikeItsDirectory(Handle h, const std::string& directory) override {
        return inner_.ownLikeItsDirectory(h, directory);
    }
    HostResult<DirectoryStamp> directoryStamp(const std::string& directory) override {
        if (withoutStamps) return FileSystem::directoryStamp(directory);
        auto stamp = inner_.directoryStamp(directory);
        if (stamp.ok() && stampAsSeen) stampAsSeen(stamp.value);
        if (afterNextStamp) std::exchange(afterNextStamp, nullptr)();
        return stamp;
    }
    std::string errorText(int error) const override { return inner_.errorText(error); }

    HostResult<FileStamp> fileStamp(Handle h) override { return inner_.fileStamp(h); }
    AheadReads* aheadReads() override { return inner_.aheadReads(); }
    void freeDeleted(DeletedFreeing how) override { inner_.freeDeleted(how); }

private:
    void changing(std::string_view call, const std::string& path) {
        if (beforeChange) beforeChange(call, path);
    }
    bool isMissing(const std::string& path) {
        const auto kind = inner_.stat(path);
        return kind.ok() && kind.value == EntryKind::Missing;
    }

    FileSystem& inner_;
};

}  // namespace kwz::test
