#pragma once

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "testing/forwarding_ahead_reads.h"

namespace kwz::test {

// Workers' reads where a read of one file across byte `bad` gives the bytes
// before it and fails (EIO), as a disk with a bad place does; the run's own
// reads of the file are not touched (the place was bad only when a worker
// met it).
class BadPlaceAheadReads : public ForwardingAheadReads {
public:
    BadPlaceAheadReads(AheadReads& inner, std::string path, std::uint64_t bad)
        : ForwardingAheadReads(inner), path_(std::move(path)), bad_(bad) {}
    HostResult<Handle> open(const std::string& path) override {
        auto opened = ForwardingAheadReads::open(path);
        if (opened.ok() && path == path_) watched_ = opened.value;
        return opened;
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (h != watched_ || offset + buffer.size() <= bad_) return ForwardingAheadReads::readAt(h, offset, buffer);
        auto got = ForwardingAheadReads::readAt(h, offset, buffer.first(offset < bad_ ? bad_ - offset : 0));
        got.error = EIO;
        return got;
    }

private:
    std::string path_;
    std::uint64_t bad_;
    std::atomic<Handle> watched_{-1};
};

}  // namespace kwz::test
