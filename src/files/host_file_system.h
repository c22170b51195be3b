#pragma once

// The file system of the host the program is built for.
#ifdef _WIN32
#include "files/windows_file_system.h"
#else
#include "files/posix_file_system.h"
#endif

namespace kwz {

#ifdef _WIN32
using HostFileSystem = WindowsFileSystem;
#else
using HostFileSystem = PosixFileSystem;
#endif

}  // namespace kwz
