#pragma once

#include <string>

#include "files/file_system.h"

namespace kwz::test {

// Passes on only the calls the door's own sequence is made of: opens
// (creating ones and exclusive ones too), reads, writes, emptyings, closes,
// listings, deletions and renames. Everything the program asks beside them
// (lengths, stats, directory and file stamps, ownership, syncs, links,
// locks) is answered here, with no call: a replay through it costs what the
// door's calls alone cost. No reading ahead, which is the program's own; the
// freeing of deleted files goes on as the list says, since it places the
// deletions' own cost.
class DoorCallsOnly : public FileSystem {
public:
    explicit DoorCallsOnly(FileSystem& inner) : inner_(inner) {}

    HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) override {
        return inner_.open(path, access, create);
    }
    HostResult<Handle> createNew(const std::string& path) override { return inner_.createNew(path); }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return inner_.readAt(h, offset, buffer);
    }
    HostResult<std::size_t> writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return inner_.writeAt(h, offset, bytes);
    }
    [[nodiscard]] int truncate(Handle h, std::uint64_t length) override { return inner_.truncate(h, length); }
    [[nodiscard]] int close(Handle h) override { return inner_.close(h); }
    HostResult<std::vector<DirEntry>> list(const std::string& directory) override { return inner_.list(directory); }
    [[nodiscard]] int remove(const std::string& path) override { return inner_.remove(path); }
    [[nodiscard]] int rename(const std::string& from, const std::string& to) override {
        return inner_.rename(from, to);
    }
    [[nodiscard]] int replace(const std::string& from, const std::string& to) override {
        return inner_.replace(from, to);
    }
    void freeDeleted(DeletedFreeing how) override { inner_.freeDeleted(how); }

    HostResult<std::uint64_t> length(Handle) override { return {}; }
    [[nodiscard]] int sync(Handle) override { return 0; }
    HostResult<EntryKind> stat(const std::string&) override { return {}; }
    [[nodiscard]] int link(const std::string&, const std::string&) override { return 0; }
    [[nodiscard]] int syncDirectory(const std::string&) override { return 0; }
    HostResult<DirectoryStamp> directoryStamp(const std::string&) override { return {}; }
    HostResult<FileFacts> inspect(const std::string&) override { return {}; }
    HostResult<FileFacts> inspectFollowed(const std::string&) override { return {}; }
    HostResult<bool> localDisk(const std::string&) override { return {}; }
    HostResult<std::string> linkTarget(const std::string&) override { return {}; }
    [[nodiscard]] int copyOwnership(const std::string&, const std::string&) override { return 0; }
    [[nodiscard]] int ownLikeItsDirectory(Handle, const std::string&) override { return 0; }
    HostResult<EntryPermissions> permissions(const std::string&) override { return {}; }
    HostResult<FileStamp> fileStamp(Handle) override { return {}; }
    AheadReads* aheadReads() override { return nullptr; }
    std::string errorText(int error) const override { return inner_.errorText(error); }
    PathStyle pathStyle() const override { return inner_.pathStyle(); }

private:
    FileSystem& inner_;
};

}  // namespace kwz::test
