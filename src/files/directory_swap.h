#pragma once

#include <string>
#include <string_view>

namespace kwz {

// Host steps for putting a whole directory in place of another: each
// returns 0 or the errno of the failure.

// Writes a new file (EEXIST when the name is taken) and makes its bytes durable.
int writeNewFileDurably(const std::string& path, std::string_view bytes);

// Makes the directory's entries durable.
int syncDirectoryEntries(const std::string& directory);

// Swaps two directories' names in one step, so that a reader sees either the
// one or the other under each name, never neither. ENOSYS or EINVAL where
// the host or its file system cannot.
int exchangeDirectories(const std::string& a, const std::string& b);

}  // namespace kwz
