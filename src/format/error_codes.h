#pragma once

#include <string_view>

namespace kwz::code {

// The run's numeric error codes, as the door's own runtime reports them.
// Unscoped on purpose: a code is the number the sysop sees, and RunError
// and the trap carry it as that number.
enum Code : int {
    kIllegalCall = 5,
    kOverflow = 6,
    kOutOfMemory = 7,
    kTypeMismatch = 13,
    kBadChannel = 52,
    kFileNotFound = 53,
    kBadFileMode = 54,
    kFileAlreadyOpen = 55,
    kFileAlreadyExists = 58,
    kDiskFull = 61,
    kInputPastEnd = 62,
    kBadRecordNumber = 63,
    kBadFileName = 64,
    kTooManyFiles = 67,
    kPermissionDenied = 70,
    kRenameAcrossDisks = 74,
    kPathAccessError = 75,
    kPathNotFound = 76,
};

// A short meaning for messages and reports ("File not found").
std::string_view meaning(int code);

}  // namespace kwz::code
