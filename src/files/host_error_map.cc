#include "files/host_error_map.h"

#include <cerrno>

#include "format/error_codes.h"

namespace kwz {

namespace {

bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

bool isRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS || error == EISDIR; }

bool isSharingConflict(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EBUSY || error == ETXTBSY;
}

bool isNoSpace(int error) {
#ifdef EDQUOT
    if (error == EDQUOT) return true;  // a quota: no such thing on Windows
#endif
    return error == ENOSPC;
}

bool isNoHandles(int error) { return error == EMFILE || error == ENFILE; }

// The meaning an errno has whatever the operation.
int commonCode(int error) {
    if (isMissing(error)) return code::kPathNotFound;
    if (isRefusal(error)) return code::kPathAccessError;
    if (isSharingConflict(error)) return code::kPermissionDenied;
    if (isNoSpace(error)) return code::kDiskFull;
    if (isNoHandles(error)) return code::kTooManyFiles;
    if (error == EXDEV) return code::kRenameAcrossDisks;
    if (error == EEXIST) return code::kFileAlreadyExists;
    if (error == ENAMETOOLONG) return code::kBadFileName;
    // Anything unforeseen (EIO among them) must end the run, never pass as
    // "not found": a probe that calls a present file missing misleads the
    // renumbering.
    return code::kPathAccessError;
}

int openCode(int error, HostStep step) {
    // Space only runs out on an open when it creates the file.
    if (isNoSpace(error)) return code::kTooManyFiles;
    if (step == HostStep::OpenTextRead && error == ENOENT) return code::kFileNotFound;
    if (step == HostStep::OpenRecord && isNoHandles(error)) return code::kPathAccessError;
    // Refused as a link is: the name holds a file mounted from another device.
    if (error == EXDEV) return code::kPathAccessError;
    return commonCode(error);
}

int renameCode(int error) {
    if (error == ENOENT) return code::kFileNotFound;
    if (error == ENOTDIR) return code::kPathNotFound;
    if (error == EXDEV) return code::kRenameAcrossDisks;
    if (error == ENAMETOOLONG) return code::kBadFileName;
    if (error == EEXIST || error == ENOTEMPTY || isRefusal(error) || error == EBUSY) {
        return code::kFileAlreadyExists;
    }
    return code::kIllegalCall;
}

int linkCode(int error) {
    if (error == ENOENT) return code::kFileNotFound;
    // A file system without hard links refuses with EPERM.
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK) {
        return code::kIllegalCall;
    }
    return commonCode(error);
}

}  // namespace

int codeForHostError(int error, HostStep step) {
    switch (step) {
        case HostStep::OpenTextRead:
        case HostStep::OpenTextWrite:
        case HostStep::OpenRecord: return openCode(error, step);
        case HostStep::Delete: return isMissing(error) ? code::kFileNotFound : commonCode(error);
        case HostStep::Rename: return renameCode(error);
        case HostStep::Replace: return error == ENOENT ? code::kFileNotFound : commonCode(error);
        case HostStep::Link: return linkCode(error);
        case HostStep::Transfer: return error == ENOENT ? code::kPathAccessError : commonCode(error);
        case HostStep::Lookup:
        case HostStep::SyncDirectory: break;
    }
    return commonCode(error);
}

}  // namespace kwz
