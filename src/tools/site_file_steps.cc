/*
 * Shared steps for putting a site on the host: turning a host error number into a RunError,
 * collecting page names, and clearing a folder by its marker.
 */
#include "tools/site_file_steps.h"

#include <system_error>

#include "format/run_error.h"
#include "tools/site_marker.h"

namespace kwz {

namespace fs = std::filesystem;

void failSiteStep(int error, HostStep step, const std::string& operation, const fs::path& path) {
    throw RunError(codeForHostError(error, step), operation, {}, path.string(), std::system_category().message(error));
}

std::set<std::string> namesOfPages(const std::vector<SitePage>& pages) {
    std::set<std::string> names;
    for (const auto& page : pages) names.insert(page.name);
    return names;
}

void removeWhatWeMade(const fs::path& folder) {
    std::error_code ignored;
    // The list comes from the marker, so the marker must go after the files. A directory under a
    // listed name is left alone.
    for (const auto& name : filesOfSite(folder)) {
        if (!fs::is_directory(fs::symlink_status(folder / name, ignored))) fs::remove(folder / name, ignored);
    }
    fs::remove(folder / kSiteMarker, ignored);
    fs::remove(folder, ignored);  // only when empty
}

}  // namespace kwz
