/*
 * Counts the records of one file and then reads a single name from it, on a channel the first call
 * opens and the second closes.
 */
#include "results/user_file.h"

#include "questions/question_store.h"

namespace kwz {

std::int64_t countUsers(RunContext& ctx) {
    ctx.files.openRecord(userFileName(ctx), kUserFileChannel, kUserRecordLength, Access::ReadWrite);
    // Integer division drops a trailing partial record: 2100 bytes count as 2.
    return ctx.files.fileLength(kUserFileChannel) / kUserRecordLength;
}

std::string readAuthorName(RunContext& ctx, std::int64_t enteredBy) {
    ctx.files.readRecord(kUserFileChannel, enteredBy, ctx.userRecord);
    ctx.files.closeChannel(kUserFileChannel);
    return std::string(ctx.userRecord.begin(), ctx.userRecord.begin() + kAuthorNameWidth);
}

}  // namespace kwz
