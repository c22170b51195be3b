/*
 * Counts the votes that name no answer by adding each block to a running histogram and asking it
 * for the total so far. Only when a block raises that total are its slots read singly for sample
 * values.
 */
#include "tools/outside_votes.h"

#include <span>

#include "results/answer_scan.h"
#include "results/slot_histogram.h"
#include "results/vote_blocks.h"

namespace kwz {

namespace {

bool namesNoAnswer(std::int16_t vote, std::int32_t totalAnswers) {
    return vote != 0 && (vote < 0 || vote > totalAnswers);
}

void collectValues(std::span<const std::uint8_t> records, std::int32_t totalAnswers, std::size_t valuesWanted,
                   std::set<std::int16_t>& values) {
    // Two bytes, low byte first, make a vote: FF FF is -1. The set drops repeats, so only distinct
    // values count towards valuesWanted.
    for (std::size_t i = 0; i + 1 < records.size() && values.size() < valuesWanted; i += 2) {
        const auto vote = static_cast<std::int16_t>(records[i] | (records[i + 1] << 8));
        if (namesNoAnswer(vote, totalAnswers)) values.insert(vote);
    }
}

}  // namespace

OutsideVotes findOutsideVotes(RunContext& ctx, std::int64_t records, std::int32_t totalAnswers,
                              std::size_t valuesWanted) {
    VoteCounts counts = VoteCounts::forAnswers(totalAnswers);
    OutsideVotes outside;
    forEachVoteBlock(ctx, records, [&](std::span<const std::uint8_t> block, std::int64_t recordsRead) {
        countSlots(block, counts.byValue);
        // Both the histogram and the record count must include this block before the total is
        // asked for.
        counts.records = recordsRead;
        const std::int64_t soFar = counts.outsideTheAnswers();
        if (soFar > outside.count) collectValues(block, totalAnswers, valuesWanted, outside.firstValues);
        outside.count = soFar;
        return true;
    });
    return outside;
}

}  // namespace kwz
