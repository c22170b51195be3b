#include "files/dos_files.h"

#include "format/run_error.h"

namespace kwz {

std::int64_t fileSizeProbe(DosFiles& files, std::string_view path) {
    files.trap().lowerNotFoundFlag();
    Channel channel = files.lowestFreeChannel();
    files.openText(path, channel, false);
    if (files.trap().notFoundFlag()) {
        files.closeChannel(channel);  // never bound: does nothing
        return -1;
    }
    std::int64_t length = 0;
    try {
        length = files.fileLength(channel);
    } catch (const RunError&) {
        // The probe's channel is its own: it is not left bound behind a fatal error.
        try {
            files.closeChannel(channel);
        } catch (const RunError&) {
        }
        throw;
    }
    files.closeChannel(channel);
    return length;
}

}  // namespace kwz
