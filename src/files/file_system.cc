#include "files/file_system.h"

#include <cstring>

namespace kwz {

std::string FileSystem::errorText(int error) const { return std::strerror(error); }

}  // namespace kwz
