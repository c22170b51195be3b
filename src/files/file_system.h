#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kwz {

// The host file system as the run needs it. Every call of the run reaches
// the disk through this interface, so tests can swap in an in-memory double
// that injects any host error or stops as a crash would. Paths are host
// paths; errors are errno values (0 is success).
enum class OpenAccess { Read, Write, ReadWrite };
enum class EntryKind { Missing, File, Directory, Other };

struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::File;
};

template <class T>
struct HostResult {
    T value{};
    int error = 0;
    bool ok() const { return error == 0; }
};

// What a directory's entries look like from outside, cheaply: equal words
// mean no entry has been added, removed or renamed in between, as far as the
// host can tell. Each layer of file system adds words of its own.
struct DirectoryStamp {
    std::vector<std::uint64_t> words;
    // False while a change could still leave the words as they are (a host
    // whose timestamps advance in ticks, changed within the last few): then
    // the stamp shows later changes only as well as the clock does.
    bool settled = true;

    bool sameAs(const DirectoryStamp& other) const { return words == other.words; }
};

class FileSystem {
public:
    using Handle = std::int64_t;

    virtual ~FileSystem() = default;

    // Opens an existing file; with create, a missing file is made empty
    // first. Never truncates. A directory fails with EISDIR.
    virtual HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) = 0;
    // A short count means the end of the file (read) or a full disk (write).
    virtual HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
    virtual HostResult<std::size_t> writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual HostResult<std::uint64_t> length(Handle h) = 0;
    virtual int truncate(Handle h, std::uint64_t length) = 0;
    virtual int sync(Handle h) = 0;
    virtual int close(Handle h) = 0;

    // Missing is a result, not an error; an error means the path could not be examined.
    virtual HostResult<EntryKind> stat(const std::string& path) = 0;
    virtual HostResult<std::vector<DirEntry>> list(const std::string& directory) = 0;
    virtual int remove(const std::string& path) = 0;
    // Fails with EEXIST when `to` exists: a rename never replaces silently.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Atomically puts `from` in place of `to`, which may exist.
    virtual int replace(const std::string& from, const std::string& to) = 0;
    // A second name for an existing file; EEXIST when `to` exists.
    virtual int link(const std::string& existing, const std::string& to) = 0;
    // Makes the directory's entries (creations, renames, removals) durable.
    virtual int syncDirectory(const std::string& directory) = 0;
    // The directory's stamp. A file system that cannot give one answers
    // ENOTSUP, and nothing learned from its listings is trusted later.
    virtual HostResult<DirectoryStamp> directoryStamp(const std::string& directory);

    virtual std::string errorText(int error) const;
};

}  // namespace kwz
