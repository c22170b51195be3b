#pragma once

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "files/file_system.h"

namespace kwz::test {

// Workers' reads where a read of one file across byte `bad` gives the bytes
// before it and fails (EIO), as a disk with a bad place does; the run's own
// reads of the file are not touched (the place was bad only when a worker
// met it).
class BadPlaceAheadReads : public AheadReads {
public:
    BadPlaceAheadReads(AheadReads& inner, std::string path, std::uint64_t bad)
        : inner_(inner), path_(std::move(path)), bad_(bad) {}
    HostResult<Handle> open(const std::string& path) override {
        auto opened = inner_.open(path);
        if (opened.ok() && path == path_) watched_ = opened.value;
        return opened;
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (h != watched_ || offset + buffer.size() <= bad_) return inner_.readAt(h, offset, buffer);
        auto got = inner_.readAt(h, offset, buffer.first(offset < bad_ ? bad_ - offset : 0));
        got.error = EIO;
        return got;
    }
    HostResult<FileStamp> stamp(Handle h) override { return inner_.stamp(h); }
    void close(Handle h) override { inner_.close(h); }

private:
    AheadReads& inner_;
    std::string path_;
    std::uint64_t bad_;
    std::atomic<Handle> watched_{-1};
};

}  // namespace kwz::test
