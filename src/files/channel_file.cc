/*
 * Builds the RunError for a failure on a channel's file, mapping a host errno to a code where
 * there is one; the throwing methods build theirs through the returning ones, so both report
 * alike.
 */
#include "files/channel_file.h"

namespace kwz {

RunError ChannelFile::error(int code, const char* operation, std::string hostText) const {
    return RunError(code, operation, dosName, hostPath, std::move(hostText));
}

RunError ChannelFile::hostError(int hostError, HostStep step, const char* operation) const {
    return error(codeForHostError(hostError, step), operation, fs.errorText(hostError));
}

void ChannelFile::fail(int code, const char* operation, std::string hostText) const {
    throw error(code, operation, std::move(hostText));
}

void ChannelFile::failHost(int hostError, HostStep step, const char* operation) const {
    // The parameter hides the method of the same name, so this-> is needed to call it.
    throw this->hostError(hostError, step, operation);
}

}  // namespace kwz
