/*
 * Goes over the question file in two passes: scanQuestions decides for each record whether it
 * stays and digests what it read, and writeQuestionTemp copies the kept records into a temporary
 * file. Both open the question store before the record reader runs and close it afterwards. The
 * deletion flags link the passes: the second reads as many records as there are flags and does not
 * judge a record again.
 */
#include "questions/compaction_scan.h"

#include <algorithm>

#include "questions/compaction_progress.h"
#include "questions/crc32.h"
#include "questions/question_reader.h"
#include "questions/question_store.h"

namespace kwz {

bool QuestionScan::needsRewrite() const {
    return partialRecord || std::find(deleted.begin(), deleted.end(), true) != deleted.end();
}

QuestionScan scanQuestions(RunContext& ctx) {
    openQuestionStore(ctx);
    QuestionScan scan;
    const auto limit = ctx.questionCount;
    // A length of 400 leaves 400 % 173 = 54 bytes over. With a count of 0 the length is not looked
    // at, so leftover bytes alone ask for no rewrite.
    scan.partialRecord = limit > 0 && ctx.files.fileLength(kQuestionChannel) % QuestionRecord::kSize != 0;
    scan.deleted.reserve(static_cast<std::size_t>(limit));
    std::int32_t newNumber = 0;
    forEachQuestion(ctx, limit, [&](std::int32_t oldNumber, const QuestionRecord& record) {
        showCompactionProgress(ctx.console, oldNumber);
        bool deleted = isDeletedQuestion(record);
        scan.deleted.push_back(deleted);
        const std::string_view bytes(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
        scan.recordsDigest = crc32(bytes, scan.recordsDigest);
        // Chained in file order: with question 2 of 3 deleted this covers records 1 and 3, the
        // same bytes the copy will hold.
        if (!deleted) scan.keptDigest = crc32(bytes, scan.keptDigest);
        if (deleted) {
            ctx.observer.onQuestionRemoved(oldNumber);
        } else {
            ctx.observer.onQuestionKept(oldNumber, ++newNumber);
        }
    });
    closeQuestionStore(ctx);
    return scan;
}

void writeQuestionTemp(RunContext& ctx, const QuestionScan& scan) {
    openQuestionStore(ctx);
    const auto tempName = questionTempFileName(ctx);
    ctx.files.openRecord(tempName, kQuestionTempChannel, QuestionRecord::kSize, Access::Default);
    std::int32_t newNumber = 0;
    forEachQuestion(ctx, static_cast<std::int32_t>(scan.deleted.size()),
                    [&](std::int32_t oldNumber, const QuestionRecord& record) {
                        if (scan.deleted[static_cast<std::size_t>(oldNumber - 1)]) return;
                        ctx.files.writeRecord(kQuestionTempChannel, ++newNumber, record.bytes);
                    });
    // The contents are synced before the channel closes and the directory entry after it, so that
    // both are on disk before a journal relies on the copy.
    ctx.files.syncChannel(kQuestionTempChannel);
    closeQuestionStore(ctx);
    ctx.files.closeChannel(kQuestionTempChannel);
    ctx.files.syncDirectoryOf(tempName);
}

}  // namespace kwz
