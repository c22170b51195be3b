/*
 * Turns a numeric run error code into a short fixed text through one switch. The returned views
 * point at string literals, so they stay valid for the whole run and nothing is allocated.
 */
#include "format/error_codes.h"

namespace kwz::code {

std::string_view meaning(int code) {
    switch (code) {
        case kIllegalCall: return "Illegal function call";
        case kOverflow: return "Overflow";
        case kOutOfMemory: return "Out of memory";
        case kTypeMismatch: return "Type mismatch";
        case kBadChannel: return "Bad file number";
        case kFileNotFound: return "File not found";
        case kBadFileMode: return "Bad file mode";
        case kFileAlreadyOpen: return "File already open";
        case kFileAlreadyExists: return "File already exists";
        case kDiskFull: return "Disk full";
        case kInputPastEnd: return "Input past end of file";
        case kBadRecordNumber: return "Bad record number";
        case kBadFileName: return "Bad file name";
        case kTooManyFiles: return "Too many files";
        case kPermissionDenied: return "Permission denied";
        case kRenameAcrossDisks: return "Rename across disks";
        case kPathAccessError: return "Path/File access error";
        case kPathNotFound: return "Path not found";
        // The parameter is a plain int, so a number outside the enum, such as 9, ends up here and
        // still gives printable text.
        default: return "Unknown error";
    }
}

}  // namespace kwz::code
