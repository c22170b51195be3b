#include "files/dos_files.h"

namespace kwz {

std::int64_t fileSizeProbe(DosFiles& files, std::string_view path) {
    files.trap().lowerNotFoundFlag();
    Channel channel = files.lowestFreeChannel();
    files.openText(path, channel, false);
    if (files.trap().notFoundFlag()) {
        files.closeChannel(channel);  // never bound: does nothing
        return -1;
    }
    std::int64_t length = files.fileLength(channel);
    files.closeChannel(channel);
    return length;
}

}  // namespace kwz
