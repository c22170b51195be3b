#pragma once

#include <string>
#include <string_view>

namespace kwz {

// Host steps for putting a whole directory in place of another: each
// returns 0 or the errno of the failure.

// Writes a new file (EEXIST when the name is taken); with durable, its bytes
// are on the disk when it returns.
[[nodiscard]] int writeNewFile(const std::string& path, std::string_view bytes, bool durable);

// Makes the directory's entries durable.
[[nodiscard]] int syncDirectoryEntries(const std::string& directory);

// Makes the bytes of a file written earlier durable.
[[nodiscard]] int syncFile(const std::string& path);

// Makes everything written to the file system that holds the directory
// durable: one flush for many files where one fsync each costs a journal
// commit each. ENOSYS where the host has no such call.
[[nodiscard]] int syncFileSystemOf(const std::string& directory);

// Swaps two directories' names in one step, so that a reader sees either the
// one or the other under each name, never neither. ENOSYS or EINVAL where
// the host or its file system cannot.
[[nodiscard]] int exchangeDirectories(const std::string& a, const std::string& b);

}  // namespace kwz
