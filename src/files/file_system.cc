/*
 * Gives the optional host calls a body that touches nothing and reports failure, so a derived file
 * system overrides just those it can serve, and puts errno values into words.
 */
#include "files/file_system.h"

#include <cerrno>
#include <cstring>

namespace kwz {

HostResult<DirectoryStamp> FileSystem::directoryStamp(const std::string&) { return {{}, ENOTSUP}; }

// The false comes with an error, so it means "not known", not "a network share".
HostResult<bool> FileSystem::localDisk(const std::string&) { return {false, ENOTSUP}; }
HostResult<FileSystem::Handle> FileSystem::createNew(const std::string&) { return {0, ENOTSUP}; }
// The empty facts say Missing, so a caller must check the error before it takes the path for
// absent.
HostResult<FileFacts> FileSystem::inspect(const std::string&) { return {{}, ENOTSUP}; }
HostResult<FileFacts> FileSystem::inspectFollowed(const std::string&) { return {{}, ENOTSUP}; }
HostResult<std::string> FileSystem::linkTarget(const std::string&) { return {{}, ENOTSUP}; }
HostResult<FileSystem::Handle> FileSystem::lockDirectory(const std::string&) { return {0, ENOTSUP}; }
int FileSystem::copyOwnership(const std::string&, const std::string&) { return ENOTSUP; }
int FileSystem::ownLikeItsDirectory(Handle, const std::string&) { return ENOTSUP; }
HostResult<EntryPermissions> FileSystem::permissions(const std::string&) { return {{}, ENOTSUP}; }
HostResult<FileStamp> FileSystem::fileStamp(Handle) { return {{}, ENOTSUP}; }
// No error goes with this answer: the null pointer alone tells the caller.
AheadReads* FileSystem::aheadReads() { return nullptr; }
void FileSystem::freeDeleted(DeletedFreeing) {}

std::string FileSystem::errorText(int error) const {
    // The two refusals of open that protect the board say so in the run's words.
    if (error == ELOOP) return "it is a symbolic link, and a door file is never opened through one";

    if (error == EMLINK)
        return "it has more than one hard link, and a door file is never written while it has another name";
    // Copied into the returned string at once, since a later strerror call may overwrite its
    // buffer.
    return std::strerror(error);
}

}  // namespace kwz
