/*
 * Counts the board's users and fetches an author's name over one shared channel. Each
 * readAuthorName call closes that channel, so it has to be opened again by countUsers before the
 * next name is read.
 */
#include "results/user_file.h"

#include "questions/board_file_names.h"
#include "questions/store_channels.h"

namespace kwz {

std::int64_t countUsers(RunContext& ctx) {
    const std::string name = userFileName(ctx);
    // Looked for once a night: every later open finds the file this one made.
    const bool missing = !ctx.userFileSeen && fileSizeProbe(ctx.files, name) < 0;
    // This open creates a missing file, so the size probe has to come first or the warning would
    // never fire.
    ctx.files.openRecord(name, kUserFileChannel, kUserRecordLength, Access::ReadWrite);
    ctx.userFileSeen = true;
    if (missing) {
        ctx.observer.onWarning("user-file-missing",
                               ctx.files.resolve(name).fullForm +
                                   " was missing: created it empty, so the results show no author's name and "
                                   "count no user (every not-voted figure is 0.0%)");
    }
    // Whole records only: 2100 bytes give 2.
    return ctx.files.fileLength(kUserFileChannel) / kUserRecordLength;
}

std::string readAuthorName(RunContext& ctx, std::int64_t enteredBy) {
    ctx.files.readRecord(kUserFileChannel, enteredBy, ctx.userRecord);
    ctx.files.closeChannel(kUserFileChannel);
    return std::string(ctx.userRecord.begin(), ctx.userRecord.begin() + kAuthorNameWidth);
}

}  // namespace kwz
