/*
 * Walks the question records in number order, fetching them in blocks and handing them to the
 * callback one at a time. The question channel must already be open.
 */
#include "questions/question_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "questions/store_channels.h"

namespace kwz {

namespace {
constexpr std::int32_t kRecordsPerRead = 256;
}

void forEachQuestion(RunContext& ctx, std::int32_t count,
                     const std::function<void(std::int32_t, const QuestionRecord&)>& visit) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kRecordsPerRead) * QuestionRecord::kSize);
    QuestionRecord record;
    // A count of 600 takes three reads, of 256, 256 and 88 records; zero or less reads nothing.
    for (std::int32_t first = 1; first <= count; first += kRecordsPerRead) {
        auto records = std::min(kRecordsPerRead, count - first + 1);
        std::span<std::uint8_t> wanted(block.data(), static_cast<std::size_t>(records) * QuestionRecord::kSize);
        auto offset = static_cast<std::uint64_t>(first - 1) * QuestionRecord::kSize;
        auto got = ctx.files.readBytes(kQuestionChannel, offset, wanted);
        // The block is reused, so after a short read its tail would still hold records of the
        // previous read.
        std::fill(wanted.begin() + static_cast<std::ptrdiff_t>(got), wanted.end(), std::uint8_t{0});
        for (std::int32_t i = 0; i < records; ++i) {
            std::memcpy(record.bytes.data(), wanted.data() + static_cast<std::size_t>(i) * QuestionRecord::kSize,
                        QuestionRecord::kSize);
            // The same record buffer serves every call, so a visitor must copy what it wants to
            // keep.
            visit(first + i, record);
        }
    }
}

}  // namespace kwz
