#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace kwz::test {

// The file calls of a run as a list, and that list made again on another
// file system: what a run costs when nothing but its calls is done. The
// recorder forwards every call and writes one line per call (its name, its
// arguments, its answer; handles as the order of their opens, paths under
// the board's root with the root left out). Calls of the reading-ahead
// threads go to a list of their own per thread, each open marked with how
// far the run's own list had come, so a replay starts it no earlier.
class CallRecorder : public FileSystem {
public:
    CallRecorder(FileSystem& inner, std::string root);

    // The run's own calls, one a line, in their order.
    std::vector<std::string> runCalls() const;
    // The reading-ahead threads' calls, one list per thread in the order the
    // threads first called.
    std::vector<std::vector<std::string>> aheadCalls() const;
    // Both, as the text a replay reads.
    std::string text() const;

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
    HostResult<bool> localDisk(const std::string& directory) override;
    HostResult<Handle> createNew(const std::string& path) override;
    HostResult<FileFacts> inspect(const std::string& path) override;
    HostResult<FileFacts> inspectFollowed(const std::string& path) override;
    HostResult<std::string> linkTarget(const std::string& path) override;
    HostResult<Handle> lockDirectory(const std::string& directory) override;
    [[nodiscard]] int copyOwnership(const std::string& model, const std::string& path) override;
    [[nodiscard]] int ownLikeItsDirectory(Handle h, const std::string& directory) override;
    HostResult<EntryPermissions> permissions(const std::string& path) override;
    HostResult<FileStamp> fileStamp(Handle h) override;
    AheadReads* aheadReads() override;
    void freeDeleted(DeletedFreeing how) override;
    std::string errorText(int error) const override { return inner_.errorText(error); }
    PathStyle pathStyle() const override { return inner_.pathStyle(); }

private:
    // What the reading-ahead threads call, through aheadFace_.
    HostResult<Handle> aheadOpen(const std::string& path);
    HostResult<std::size_t> aheadReadAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer);
    HostResult<FileStamp> aheadStamp(Handle h);
    void aheadClose(Handle h);

    std::string place(const std::string& path) const;
    std::string opened(std::map<Handle, std::int64_t>& handles, std::int64_t& opens, HostResult<Handle> result);
    static std::string handle(std::map<Handle, std::int64_t>& handles, Handle h);
    void add(std::string line);
    void addAhead(std::string line, std::int64_t after = -1);
    std::size_t aheadThread();  // the calling thread's list, mutex_ held

    struct AheadCall {
        std::string line;
        std::int64_t after;  // -1: not an open
    };
    FileSystem& inner_;
    std::string root_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<Handle, std::int64_t> handles_;
    std::int64_t opens_ = 0;
    std::map<std::size_t, std::size_t> aheadThreads_;  // thread id's hash -> its list
    std::vector<std::vector<AheadCall>> aheadCalls_;
    std::map<Handle, std::int64_t> aheadHandles_;
    std::vector<std::int64_t> aheadOpens_;  // per thread: a handle's id counts its thread's opens

    class AheadFace : public AheadReads {
    public:
        explicit AheadFace(CallRecorder& self) : self_(self) {}
        HostResult<Handle> open(const std::string& path) override { return self_.aheadOpen(path); }
        HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
            return self_.aheadReadAt(h, offset, buffer);
        }
        HostResult<FileStamp> stamp(Handle h) override { return self_.aheadStamp(h); }
        void close(Handle h) override { self_.aheadClose(h); }

    private:
        CallRecorder& self_;
    };
    AheadFace aheadFace_{*this};
};

// A recorded list made again on `fs`, paths under `root`: the run's own
// calls in their order on this thread, each reading-ahead thread's on a
// thread of its own, an open not before the run's list has come as far as
// it had when recorded; the closers' hand-overs where the run turned them
// on. Reads go into one buffer, writes store zeros of the recorded length.
// Answers are not compared: a call that fails fails as it did.
void replayCalls(const std::string& text, FileSystem& fs, const std::string& root);

}  // namespace kwz::test
