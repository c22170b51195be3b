#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "files/text_writer.h"
#include "format/console.h"
#include "format/run_error.h"
#include "questions/run_context.h"

namespace kwz {

// The question's results display (channel 33, open) with its filled blocks
// held back and stored in one request: at the end of the answers, before
// the question's other file is written, and when they reach a bound. As
// each block fills, the console and the vote-count records written by then
// are noted, so that when a store fails the run is put back where storing
// that block as it filled would have failed: the console as it was then,
// and the failing block's own error with the vote-count records to keep.
//
// Another node reading the display meanwhile sees the new blocks appear
// later than one by one, never anything else: every state of the file it
// can meet (the old contents, new blocks over their front, the whole new
// display before the cut) is one the block writes pass through too, only
// lasting longer, and the run promises no timing.
class DeferredDisplay {
public:
    struct Failure {
        RunError error;
        std::int64_t countRecords;  // vote-count records written when the failing block filled
    };

    // Holds nothing back (every call below does nothing) when the context
    // asks for the display block by block.
    explicit DeferredDisplay(RunContext& ctx);

    // After each statement on the display: notes the blocks it filled, and
    // at the bound stores them.
    [[nodiscard]] std::optional<Failure> noteWritten(std::int64_t countRecords);
    // Stores the filled blocks held.
    [[nodiscard]] std::optional<Failure> storeFilled();
    // Stores everything held; a failure of the last, unfilled part is met
    // at the display's close, as a block write would meet it.
    [[nodiscard]] std::optional<Failure> storeAll();

private:
    template <typename Store>
    std::optional<Failure> stored(Store store);

    struct FillPoint {
        Console::Snapshot console;
        std::int64_t countRecords;
    };

    Console& console_;
    TextWriter& writer_;
    std::vector<FillPoint> fills_;  // of the blocks from firstFill_ on
    std::uint64_t firstFill_ = 0;
    bool holding_;
};

}  // namespace kwz
