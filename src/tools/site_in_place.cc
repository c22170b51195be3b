// The site replaced page by page inside its directory, for a directory that
// holds the sysop's own files beside the site or whose parent may not be
// written.

#include <algorithm>
#include <system_error>

#include "files/directory_swap.h"
#include "format/error_codes.h"
#include "format/run_error.h"
#include "tools/site_file_steps.h"
#include "tools/site_writer.h"

namespace kwz {

namespace fs = std::filesystem;

namespace {

// The question pages before the index, so the index never links a page
// that is not there yet.
std::vector<std::string> placingOrder(const std::vector<SitePage>& pages) {
    std::vector<std::string> names;
    for (const auto& page : pages) names.push_back(page.name);
    std::stable_partition(names.begin(), names.end(), [](const std::string& name) { return name != "index.html"; });
    return names;
}

}  // namespace

// A marker listing every file of ours in the directory is in place before
// each change: a stop leaves nothing of ours unlisted, so the next write
// never takes one of our pages for the sysop's, nor one of the sysop's for ours.
void SiteWriter::installMarker(const std::set<std::string>& files) const {
    const fs::path next = directory_ / kNextSiteMarker;
    step("write " + std::string(kNextSiteMarker));
    std::error_code error;
    fs::remove(next, error);
    checkSiteStep(writeNewFile(next.string(), siteMarkerText(files), true), HostStep::OpenTextWrite, "write the site",
                  next);
    step("rename " + std::string(kNextSiteMarker));
    fs::rename(next, directory_ / kSiteMarker, error);
    checkSiteStep(error.value(), HostStep::Rename, "write the site", directory_ / kSiteMarker);
}

// A file of the sysop's own under the name of one of the new pages (a
// results.json of theirs, say) would be replaced: nothing is changed then.
void SiteWriter::refuseToReplaceOthersFiles(const std::set<std::string>& oldFiles,
                                            const std::vector<SitePage>& pages) const {
    for (const auto& page : pages) {
        std::error_code error;
        const fs::path path = directory_ / page.name;
        if (oldFiles.count(page.name) > 0 || !fs::exists(fs::symlink_status(path, error))) continue;
        throw RunError(code::kPathAccessError, "write the site", {}, path.string(),
                       "a file the site did not make has the name of one of its pages; rename it, and kwzmaint "
                       "writes its page there");
    }
}

void SiteWriter::replaceInPlace(const std::vector<SitePage>& pages) const {
    refuseToReplaceOthersFiles(filesOfSite(directory_), pages);
    const fs::path staging = directory_ / (leftoverPrefix() + tempSuffix_);
    step("make " + staging.filename().string());
    checkSiteStep(host_.makeDirectory(staging.string()), HostStep::OpenTextWrite, "make the site", staging);
    const std::set<std::string> oldFiles = filesOfSite(directory_);
    const std::set<std::string> newFiles = namesOfPages(pages);
    try {
        build(staging, pages);
    } catch (const RunError&) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    std::set<std::string> both = oldFiles;
    both.insert(newFiles.begin(), newFiles.end());
    installMarker(both);
    for (const auto& name : placingOrder(pages)) {
        step("put " + name + " in place");
        std::error_code error;
        fs::rename(staging / name, directory_ / name, error);
        checkSiteStep(error.value(), HostStep::Replace, "put the site in place", directory_ / name);
        partlyReplaced_ = true;
    }
    step("sync " + directory_.filename().string());
    checkSiteStep(syncDirectoryEntries(directory_.string()), HostStep::SyncDirectory, "put the site in place",
                  directory_);
    for (const auto& name : oldFiles) {
        if (newFiles.count(name) > 0) continue;
        step("remove " + name);
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(directory_ / name, error))) fs::remove(directory_ / name, error);
    }
    installMarker(newFiles);
    step("remove " + staging.filename().string());
    removeWhatWeMade(staging);
}

}  // namespace kwz
