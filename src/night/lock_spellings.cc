/*
 * Lists the lock's other spellings with the facts NodeLock needs to decide which to remove:
 * holder, emptiness and modification time. Each is inspected first and opened only if it has
 * content, one at a time on the lock's channel.
 */
#include "night/lock_spellings.h"

#include "format/error_codes.h"
#include "format/run_error.h"
#include "night/node_lock.h"
#include "questions/store_channels.h"

namespace kwz {

namespace {

// What a spelling holds, read as the lock itself is: no holder when it
// holds no number (or one out of range).
struct SpellingText {
    bool gone = false;  // since it was listed
    std::optional<std::int16_t> holder;
};

SpellingText readSpelling(RunContext& ctx, const ResolvedName& spelling) {
    try {
        if (!ctx.files.openSpellingIfPresent(spelling, kLockChannel)) return {true, std::nullopt};
        const std::int16_t holder = ctx.files.readInteger(kLockChannel);
        ctx.files.closeChannel(kLockChannel);
        return {false, holder};
    } catch (const RunError& error) {
        // Closed before the error is sorted out, so the channel is free for the next spelling or
        // for the caller's cleanup.
        ctx.files.closeChannel(kLockChannel);
        // These two codes speak of the content, so the file counts as present without a holder;
        // other errors go to the caller.
        if (error.code() != code::kInputPastEnd && error.code() != code::kOverflow) throw;
        return {};
    }
}

}  // namespace

std::vector<LockSpelling> otherLockSpellings(RunContext& ctx) {
    std::vector<LockSpelling> spellings;
    for (auto& name : ctx.files.otherSpellings(lockFileName(ctx))) {
        const auto facts = ctx.files.fileSystem().inspect(name.hostPath);
        if (!facts.ok() || facts.value.kind != EntryKind::File) continue;
        LockSpelling spelling;
        spelling.empty = facts.value.size == 0;
        spelling.modified = facts.value.modified;
        // An empty file has no number to read, so it is listed without being opened.
        if (!spelling.empty) {
            const SpellingText text = readSpelling(ctx, name);
            if (text.gone) continue;
            spelling.holder = text.holder;
        }
        // Moved only now, since the inspection and the read above still need the name.
        spelling.name = std::move(name);
        spellings.push_back(std::move(spelling));
    }
    return spellings;
}

}  // namespace kwz
