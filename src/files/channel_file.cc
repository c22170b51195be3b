#include "files/channel_file.h"

#include "format/run_error.h"

namespace kwz {

void ChannelFile::fail(int code, const char* operation, std::string hostText) const {
    throw RunError(code, operation, dosName, hostPath, std::move(hostText));
}

void ChannelFile::failHost(int hostError, HostStep step, const char* operation) const {
    fail(codeForHostError(hostError, step), operation, fs.errorText(hostError));
}

}  // namespace kwz
