#pragma once

#include <functional>
#include <string>
#include <utility>

#include "testing/memory_file_system.h"

namespace kwz::test {

// Forwards every call to an in-memory file system, so a test can act as
// another process in the middle of one of the run's calls, or make the
// directory stamps as poor as a real host's can be.
class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(MemoryFileSystem& inner) : inner_(inner) {}

    // Runs once, inside the next open that creates its file, after the creation.
    std::function<void()> duringCreation;
    // Runs once, right after the next stamp is taken.
    std::function<void()> afterNextStamp;
    // Applied to every stamp before it is returned.
    std::function<void(DirectoryStamp&)> stampAsSeen;
    // Answers ENOTSUP for stamps, as a file system that has none.
    bool withoutStamps = false;

    HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) override {
        const bool creates = create && !inner_.exists(path);
        auto opened = inner_.open(path, access, create);
        if (creates && opened.ok() && duringCreation) std::exchange(duringCreation, nullptr)();
        return opened;
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return inner_.readAt(h, offset, buffer);
    }
    HostResult<std::size_t> writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return inner_.writeAt(h, offset, bytes);
    }
    HostResult<std::uint64_t> length(Handle h) override { return inner_.length(h); }
    int truncate(Handle h, std::uint64_t n) override { return inner_.truncate(h, n); }
    int sync(Handle h) override { return inner_.sync(h); }
    int close(Handle h) override { return inner_.close(h); }
    HostResult<EntryKind> stat(const std::string& path) override { return inner_.stat(path); }
    HostResult<std::vector<DirEntry>> list(const std::string& directory) override { return inner_.list(directory); }
    int remove(const std::string& path) override { return inner_.remove(path); }
    int rename(const std::string& from, const std::string& to) override { return inner_.rename(from, to); }
    int replace(const std::string& from, const std::string& to) override { return inner_.replace(from, to); }
    int link(const std::string& existing, const std::string& to) override { return inner_.link(existing, to); }
    int syncDirectory(const std::string& directory) override { return inner_.syncDirectory(directory); }
    HostResult<FileFacts> inspect(const std::string& path) override { return inner_.inspect(path); }
    HostResult<Handle> lockDirectory(const std::string& directory) override { return inner_.lockDirectory(directory); }
    int copyOwnership(const std::string& model, const std::string& path) override {
        return inner_.copyOwnership(model, path);
    }
    HostResult<DirectoryStamp> directoryStamp(const std::string& directory) override {
        if (withoutStamps) return FileSystem::directoryStamp(directory);
        auto stamp = inner_.directoryStamp(directory);
        if (stamp.ok() && stampAsSeen) stampAsSeen(stamp.value);
        if (afterNextStamp) std::exchange(afterNextStamp, nullptr)();
        return stamp;
    }

private:
    MemoryFileSystem& inner_;
};

}  // namespace kwz::test
