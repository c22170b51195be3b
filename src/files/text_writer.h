#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "files/channel_file.h"
#include "format/run_error.h"
#include "format/text_output.h"

namespace kwz {

// A text file written through a 512-byte block. The open leaves the old
// contents in place (other nodes keep seeing them) until the first block is
// stored. Blocks are written over the old bytes and whatever of the old
// contents lies past the new ones is cut off when the writer is flushed (at
// the close), so after the close the file holds exactly what was written
// since the open. Cutting the file to nothing first would make the file
// system free and allocate its blocks again for every display every night,
// which on a disk mounted with discard costs milliseconds a file.
//
// A writer may also keep its filled blocks back (deferBlocks) and store them
// later in one request. Whatever that request meets, the file and the writer
// end as storing each block when it filled would have left them: the blocks
// before the first one the host did not take whole are stored, the writer
// holds that block as its own failed store left it, and the failure thrown
// is that block's own. Where the one request fell short past the first
// block, the blocks from the one it cut on are written again one by one to
// learn what each would have met (rewriting bytes already there changes
// nothing another node can read).
class TextWriter : public TextOutput {
public:
    static constexpr std::size_t kBlockSize = 512;

    // Notes the file's length as the open found it (a host may answer that
    // from the open itself), so the close needs to ask only when it could not.
    explicit TextWriter(const ChannelFile& file);

    // Stores what the writer holds and cuts off any old contents beyond it.
    void flush();

    // From now on filled blocks wait for storeFilled, storeHeld or flush.
    void deferBlocks();
    // Blocks filled since the open, stored or not, and of those the stored ones.
    std::uint64_t filledBlocks() const { return filledBlocks_; }
    std::uint64_t storedBlocks() const { return storedBlocks_; }
    std::size_t heldBytes() const { return held_.size(); }
    // Stores the filled blocks held, in one request.
    void storeFilled();
    // Stores everything held in one request, the last, unfilled part too. A
    // failure of that part is not thrown: a block store would meet it only at
    // the flush, which meets it then.
    void storeHeld();

protected:
    void store(std::string_view bytes) override;

private:
    void storeRun(std::size_t bytes, bool lastPartLater);
    void storeBlockAlone(std::size_t bytes);
    [[noreturn]] void failBlock(HostResult<std::size_t> result, std::size_t bytes);
    RunError blockFailure(HostResult<std::size_t> result, std::size_t bytes) const;
    void dropStored(std::size_t bytes);
    void cutToWritten();

    const ChannelFile& file_;
    // The bytes from fileOffset_ on that are not known to be stored: at most
    // one block unless blocks are deferred.
    std::vector<std::uint8_t> held_;
    std::uint64_t fileOffset_ = 0;
    bool deferring_ = false;
    bool lastPartStored_ = false;              // held_ holds only a last part, already on disk
    std::optional<RunError> lastPartFailure_;  // what storeHeld met storing the last part first
    std::uint64_t filledBlocks_ = 0;
    std::uint64_t storedBlocks_ = 0;
    std::optional<std::uint64_t> length_;  // of the file, while known without asking
};

}  // namespace kwz
