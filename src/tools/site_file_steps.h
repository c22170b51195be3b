#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/host_error_map.h"
#include "tools/site_pages.h"

namespace kwz {

// Small steps the site writer takes on the host, each ending in RunError on
// a failure.

[[noreturn]] void failSiteStep(int error, HostStep step, const std::string& operation,
                               const std::filesystem::path& path);

inline void checkSiteStep(int error, HostStep step, const std::string& operation, const std::filesystem::path& path) {
    if (error != 0) failSiteStep(error, step, operation, path);
}

std::set<std::string> namesOfPages(const std::vector<SitePage>& pages);

// Removes from a folder of ours what its marker lists, then the marker, then
// the folder if nothing else is left in it: what someone else put there stays.
void removeWhatWeMade(const std::filesystem::path& folder);

}  // namespace kwz
