/*
 * Checks a question file's length against the fixed record size and tells the observer when bytes
 * are left over after the last whole record.
 */
#include "night/question_file_length.h"

#include "files/dos_files.h"
#include "questions/board_file_names.h"
#include "questions/question_record.h"

namespace kwz {

std::optional<std::string> partRecordWarning(std::int64_t length) {
    const std::int64_t rest = length % QuestionRecord::kSize;
    // A negative length is no size and gives no warning; 400 bytes hold two records (346) and
    // leave 54.
    if (length < 0 || rest == 0) return std::nullopt;
    return "is " + std::to_string(length) + " bytes, not a whole number of " + std::to_string(QuestionRecord::kSize) +
           "-byte records: its last " + std::to_string(rest) + (rest == 1 ? " byte belongs" : " bytes belong") +
           " to no question, and a compaction that rewrites the file drops them";
}

void warnOfPartQuestionRecord(RunContext& ctx) {
    const std::string name = questionFileName(ctx);
    if (const auto warning = partRecordWarning(fileSizeProbe(ctx.files, name))) {
        ctx.observer.onWarning("question-file-part-record", name + " " + *warning);
    }
}

}  // namespace kwz
