#include "files/file_system.h"

#include <cerrno>
#include <cstring>

namespace kwz {

HostResult<DirectoryStamp> FileSystem::directoryStamp(const std::string&) { return {{}, ENOTSUP}; }

std::string FileSystem::errorText(int error) const { return std::strerror(error); }

}  // namespace kwz
