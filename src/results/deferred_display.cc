/*
 * Delays the display's block writes and remembers, for each block filled meanwhile, the console
 * state and the vote-count records at that moment. Entry fills_[i] belongs to block firstFill_ +
 * i, and stored relies on that pairing to find the state to go back to. A failure at a noted block
 * is returned, not thrown, so the caller decides how the question ends.
 */
#include "results/deferred_display.h"

#include "files/tally_channels.h"
#include "questions/store_channels.h"

namespace kwz {

namespace {

// Held bytes that make a store due: a display of a few hundred answers.
constexpr std::size_t kHeldBound = 16 * 1024;

}  // namespace

DeferredDisplay::DeferredDisplay(RunContext& ctx)
    : console_(ctx.console), writer_(TallyChannels(ctx.files).textWriter(kResultsScreenChannel)),
      holding_(ctx.displayWrites == RunContext::DisplayWrites::Held) {
    if (holding_) {
        writer_.deferBlocks();
        fills_.reserve(8);
    }
    firstFill_ = writer_.filledBlocks();
}

// One statement can fill several blocks; each then gets the same console state and count.
std::optional<DeferredDisplay::Failure> DeferredDisplay::noteWritten(std::int64_t countRecords) {
    if (!holding_) return std::nullopt;
    while (firstFill_ + fills_.size() < writer_.filledBlocks()) fills_.push_back({console_.snapshot(), countRecords});
    if (writer_.heldBytes() >= kHeldBound) return storeFilled();
    return std::nullopt;
}

std::optional<DeferredDisplay::Failure> DeferredDisplay::storeFilled() {
    if (!holding_) return std::nullopt;
    return stored([this] { writer_.storeFilled(); });
}

std::optional<DeferredDisplay::Failure> DeferredDisplay::storeAll() {
    if (!holding_) return std::nullopt;
    return stored([this] { writer_.storeHeld(); });
}

template <typename Store>
std::optional<DeferredDisplay::Failure> DeferredDisplay::stored(Store store) {
    try {
        store();
    } catch (const RunError& error) {
        // The number of stored blocks is also the index of the one that failed: with firstFill_ 4
        // and 5 stored, fills_[1] applies.
        const std::uint64_t block = writer_.storedBlocks();
        if (block < firstFill_ || block - firstFill_ >= fills_.size()) throw;  // no block noted: met as it comes
        const FillPoint& at = fills_[block - firstFill_];
        console_.restore(at.console);
        return Failure{error, at.countRecords};
    }
    const std::uint64_t done = writer_.storedBlocks() - firstFill_;
    // Dropping the stored blocks' entries and moving firstFill_ go together, or later failures
    // would restore the wrong state; the cap keeps the erase inside fills_.
    fills_.erase(fills_.begin(),
                 fills_.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(done, fills_.size())));
    firstFill_ = writer_.storedBlocks();
    return std::nullopt;
}

}  // namespace kwz
