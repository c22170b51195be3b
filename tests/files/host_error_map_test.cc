/*
 * Holds a table of host errors against the codes codeForHostError gives for them. A code depends
 * on the errno and on the step that met it: ENOENT gives 53 when a text is opened for reading, but
 * 76 when a record file is opened, where a missing file would have been created. A change to the
 * mapping needs its row here changed too.
 */
#include "files/host_error_map.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kwz {
namespace {

// One row: the errno, the step during which the host gave it, and the code expected for that pair.
struct MapCase {
    int error;
    HostStep step;
    int code;
};

// The pair decides, so steps that share an errno have rows of their own: EACCES is 75 for Transfer
// and 58 for Rename, EMFILE is 67 for OpenTextWrite and 75 for OpenRecord.
TEST(HostErrorMap, EachErrnoGetsTheCodeItsOperationCallsFor) {
    // EAGAIN and EWOULDBLOCK are one value on Linux, so their rows must not ask for different
    // codes in the same step.
    const MapCase cases[] = {
        // Opening.
        {ENOENT, HostStep::OpenTextRead, 53},
        {ENOENT, HostStep::OpenTextWrite, 76},  // the creation found no directory
        {ENOENT, HostStep::OpenRecord, 76},
        {ENOTDIR, HostStep::OpenTextRead, 76},
        {EACCES, HostStep::OpenRecord, 75},
        {EPERM, HostStep::OpenTextWrite, 75},
        {EROFS, HostStep::OpenRecord, 75},
        {EISDIR, HostStep::OpenTextRead, 75},
        {EAGAIN, HostStep::OpenRecord, 70},
        {EWOULDBLOCK, HostStep::OpenTextRead, 70},
        {EBUSY, HostStep::OpenTextWrite, 70},
        {ETXTBSY, HostStep::OpenRecord, 70},
        {EMFILE, HostStep::OpenTextWrite, 67},
        {ENFILE, HostStep::OpenTextWrite, 67},
        {EMFILE, HostStep::OpenRecord, 75},
        {ENFILE, HostStep::OpenRecord, 75},
        {EMFILE, HostStep::OpenTextRead, 67},  // never "not found": the file may well be there
        {EIO, HostStep::OpenTextRead, 75},
        {ENOSPC, HostStep::OpenRecord, 67},  // no room for the new entry
#ifdef EDQUOT                                // no quotas on Windows
        {EDQUOT, HostStep::OpenTextWrite, 67},
#endif
        {ENAMETOOLONG, HostStep::OpenRecord, 64},
        // Transfers.
        {ENOSPC, HostStep::Transfer, 61},
#ifdef EDQUOT
        {EDQUOT, HostStep::Transfer, 61},
#endif
        {EACCES, HostStep::Transfer, 75},
        {EAGAIN, HostStep::Transfer, 70},
        {EIO, HostStep::Transfer, 75},
        // Deleting: a vanished file is not found, a refusal is fatal.
        {ENOENT, HostStep::Delete, 53},
        {ENOTDIR, HostStep::Delete, 53},
        {EACCES, HostStep::Delete, 75},
        {EPERM, HostStep::Delete, 75},
        {EBUSY, HostStep::Delete, 70},
        {EIO, HostStep::Delete, 75},
        // Renaming.
        {ENOENT, HostStep::Rename, 53},
        {ENOTDIR, HostStep::Rename, 76},
        {EEXIST, HostStep::Rename, 58},
        {ENOTEMPTY, HostStep::Rename, 58},
        {EACCES, HostStep::Rename, 58},
        {EXDEV, HostStep::Rename, 74},
        {EIO, HostStep::Rename, 5},
        {ENOSPC, HostStep::Rename, 5},
        // Replacing, linking, looking up, syncing directories.
        {ENOENT, HostStep::Replace, 53},
        {EXDEV, HostStep::Replace, 74},
        {EACCES, HostStep::Replace, 75},
        {EEXIST, HostStep::Link, 58},
        {EPERM, HostStep::Link, 5},
        {EXDEV, HostStep::Link, 74},
        {EACCES, HostStep::Link, 75},
        {ENOENT, HostStep::Lookup, 76},
        {EACCES, HostStep::Lookup, 75},
        {EMFILE, HostStep::Lookup, 67},
        {EIO, HostStep::SyncDirectory, 75},
    };
    for (const auto& c : cases) {
        // A mismatch does not stop the loop, so one run shows each wrong row; the step prints as
        // its number in the enum.
        EXPECT_EQ(codeForHostError(c.error, c.step), c.code)
            << "errno " << c.error << " step " << static_cast<int>(c.step);
    }
}

}  // namespace
}  // namespace kwz
