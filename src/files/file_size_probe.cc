#include "files/dos_files.h"

#include "format/run_error.h"

namespace kwz {

std::int64_t fileSizeProbe(DosFiles& files, std::string_view path) {
    // The flag tells the run what the last probe found.
    files.trap().lowerNotFoundFlag();
    Channel channel = files.lowestFreeChannel();
    if (!files.openTextIfPresent(path, channel)) return -1;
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
