/*
 * Probes the lock's size, reads the number in it and compares that with this node's, so a dry run
 * can tell what a real run would meet.
 */
#include "night/lock_probe.h"

#include <string>

#include "format/number_text.h"
#include "questions/store_channels.h"

namespace kwz {

namespace {

// Trimmed so that node 5 stands in the sentence without the blanks of a number's console form.
std::string nodeText(std::int16_t node) { return trimText(numberToText(node)); }

}  // namespace

void reportLockOnce(RunContext& ctx) {
    const std::string lockName = ctx.dataDir + "FILELOCK.KWZ";
    if (fileSizeProbe(ctx.files, lockName) < 1) return;                // missing or empty: free
    if (!ctx.files.openTextIfPresent(lockName, kLockChannel)) return;  // gone since the probe: free
    const std::int16_t holder = ctx.files.readInteger(kLockChannel);
    ctx.files.closeChannel(kLockChannel);
    // On node 2, a lock holding 2 gets the first warning and one holding 5 the second.
    if (holder == ctx.nodeNumber) {
        ctx.observer.onWarning("lock-of-this-node", lockName + " holds this node's number " + nodeText(holder) +
                                                        ": the run would remove it and go on");
    } else {
        ctx.observer.onWarning("lock-held", lockName + " is held by node " + nodeText(holder) +
                                                ": the run would wait until that node frees it");
    }
}

}  // namespace kwz
