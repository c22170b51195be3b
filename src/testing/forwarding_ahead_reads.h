#pragma once

#include <string>

#include "files/file_system.h"

namespace kwz::test {

// Forwards every read of the tally's workers to other reads ahead, so a
// test's wrapper overrides only the calls it watches or changes.
class ForwardingAheadReads : public AheadReads {
public:
    explicit ForwardingAheadReads(AheadReads& inner) : inner_(inner) {}

    HostResult<Handle> open(const std::string& path) override { return inner_.open(path); }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return inner_.readAt(h, offset, buffer);
    }
    HostResult<FileStamp> stamp(Handle h) override { return inner_.stamp(h); }
    void close(Handle h) override { inner_.close(h); }

private:
    AheadReads& inner_;
};

}  // namespace kwz::test
