#pragma once

#include <string>
#include <vector>

#include "testing/forwarding_file_system.h"

namespace kwz::test {

// Counts the directory listings that reach the file system behind it.
class ListingCounter : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    HostResult<std::vector<DirEntry>> list(const std::string& directory) override {
        ++listings;
        return ForwardingFileSystem::list(directory);
    }

    int listings = 0;
};

}  // namespace kwz::test
