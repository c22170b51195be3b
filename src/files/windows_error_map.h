#pragma once

namespace kwz {

// The errno value the FileSystem interface reports for a Win32 error (from
// GetLastError, not 0). The run's codes then come from the one mapping of
// errno values every host shares, so a missing file, a refusal or a full
// disk ends the run with the same code on Windows as on POSIX hosts.
int errnoForWin32Error(unsigned long error);

// The same for the calling thread's last Win32 error.
int lastErrorAsErrno();

}  // namespace kwz
