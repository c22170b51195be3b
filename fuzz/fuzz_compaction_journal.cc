// The compaction journal's decoder over arbitrary bytes: the next run reads
// whatever a crash, a bad disk or a hand left under KWZVOTE.JNL.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "questions/compaction_journal.h"
#include "questions/crc32.h"

namespace {

// The input sealed as a journal's payload, so that the fuzzer reaches the
// plan's reader past the CRC (the seeds are whole journals, fed as they are too).
std::string sealed(std::string_view magic, std::string_view payload) {
    std::string out(magic);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
    };
    u32(static_cast<std::uint32_t>(payload.size()));
    u32(kwz::crc32(payload));
    out += payload;
    return out;
}

void checkPlanOf(std::string_view bytes) {
    const auto plan = kwz::decodeJournal(bytes);
    if (!plan) return;

    // What decodes is a plan the steps can follow: counts in order, every
    // file in a directory of the plan, the deletion marks ascending within
    // the records planned from, a first set-aside move that exists.
    KWZ_FUZZ_CHECK(plan->newCount >= 0 && plan->newCount <= plan->oldCount, "counts %d of %d", plan->newCount,
                   plan->oldCount);
    KWZ_FUZZ_CHECK(plan->carried >= 0 && plan->carried <= plan->newCount, "%d carried", plan->carried);
    KWZ_FUZZ_CHECK(plan->firstSetAside <= plan->moves.size(), "first set-aside move %u", plan->firstSetAside);
    for (const auto& f : plan->discards) {
        KWZ_FUZZ_CHECK(f.directory < plan->directories.size(), "a discard in directory %u", f.directory);
    }
    for (const auto& m : plan->moves) {
        KWZ_FUZZ_CHECK(m.from.directory < plan->directories.size() && m.to.directory < plan->directories.size(),
                       "a move between directories %u and %u", m.from.directory, m.to.directory);
    }
    if (plan->removed) {
        KWZ_FUZZ_CHECK(static_cast<std::int64_t>(plan->removed->size()) == plan->oldCount - plan->newCount,
                       "%zu removed of %d", plan->removed->size(), plan->oldCount);
        std::int32_t last = 0;
        for (auto n : *plan->removed) {
            KWZ_FUZZ_CHECK(n > last && n <= plan->plannedCount(), "removed %d after %d", n, last);
            last = n;
        }
    }

    // Written again, it reads back as the same plan.
    KWZ_FUZZ_CHECK(kwz::decodeJournal(kwz::encodeJournal(*plan)) == plan, "the plan does not survive a rewrite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkPlanOf(bytes);
    // A payload starts at byte 16 of a journal: there the seeds' plans lie.
    const auto payload = bytes.substr(std::min<std::size_t>(size, 16));
    checkPlanOf(sealed("KWZJRNL3", payload));
    checkPlanOf(sealed("KWZJRNL2", payload));
    return 0;
}
