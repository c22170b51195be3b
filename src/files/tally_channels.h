#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "files/channel.h"
#include "files/dos_files.h"
#include "files/file_system.h"

namespace kwz {

// The tally's own work on DosFiles' channels, beside the door's operations:
// block reads and writes of whole runs of records, and what is asked of a
// channel ahead of the run's sequence. Kept apart so that only the tally
// reaches past the door's rules.
class TallyChannels {
public:
    explicit TallyChannels(DosFiles& files) : files_(files) {}

    void failRead(Channel channel, int hostError) { files_.failRead(channel, hostError); }
    [[nodiscard]] std::size_t writeRecords(Channel channel, std::int64_t first, std::span<const std::uint8_t> records) {
        return files_.writeRecords(channel, first, records);
    }
    void truncateRecords(Channel channel, std::int64_t records) { files_.truncateRecords(channel, records); }
    std::optional<std::string> hostPathOf(Channel channel) const { return files_.hostPathOf(channel); }
    std::optional<FileStamp> stampOf(Channel channel) { return files_.stampOf(channel); }
    std::optional<std::uint64_t> lengthOf(Channel channel) { return files_.lengthOf(channel); }
    bool madeEmpty(Channel channel) const { return files_.madeEmpty(channel); }

private:
    DosFiles& files_;
};

}  // namespace kwz
