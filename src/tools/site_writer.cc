#include "tools/site_writer.h"

#include <cerrno>
#include <system_error>

#include "files/directory_swap.h"
#include "format/error_codes.h"
#include "format/run_error.h"
#include "tools/site_file_steps.h"

namespace kwz {

namespace fs = std::filesystem;

namespace {

// The old site's name for the moment between two renames, where the host
// cannot swap two names in one step.
constexpr std::string_view kAsideSuffix = "-old";

int makeDirectoryOnHost(const std::string& path) {
    std::error_code error;
    if (fs::create_directory(path, error)) return 0;
    return error ? error.value() : EEXIST;
}

bool cannotExchange(int error) { return error == ENOSYS || error == EINVAL || error == ENOTSUP; }

bool parentMayNotBeWritten(int error) { return error == EACCES || error == EPERM; }

// A link to the site is kept: the site goes where it points.
fs::path resolved(const std::string& directory) {
    std::error_code error;
    const fs::path absolute = fs::absolute(directory, error);
    const fs::path path = error ? fs::path(directory) : absolute;
    const fs::path canonical = fs::weakly_canonical(path, error);
    fs::path result = error ? path.lexically_normal() : canonical;
    if (!result.has_filename()) result = result.parent_path();  // "site/" names "site"
    return result;
}

bool isThere(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) entries.push_back(entry.path());
    return entries;
}

}  // namespace

SiteHostSteps SiteHostSteps::ofTheHost() { return {exchangeDirectories, makeDirectoryOnHost}; }

SiteWriter::SiteWriter(const std::string& directory, std::string tempSuffix,
                       std::function<void(std::string_view)> beforeStep, SiteHostSteps host)
    : directory_(resolved(directory)), tempSuffix_(std::move(tempSuffix)), beforeStep_(std::move(beforeStep)),
      host_(std::move(host)) {}

void SiteWriter::step(std::string_view what) const {
    if (beforeStep_) beforeStep_(what);
}

std::string SiteWriter::leftoverPrefix() const { return "." + directory_.filename().string() + ".kwzmaint-"; }

std::optional<std::string> SiteWriter::refusal() const {
    std::error_code error;
    const fs::file_status status = fs::status(directory_, error);
    if (status.type() == fs::file_type::not_found) {
        if (!fs::is_directory(directory_.parent_path(), error)) {
            return directory_.parent_path().string() + " is no directory, so " + directory_.filename().string() +
                   " cannot be made in it";
        }
        return std::nullopt;
    }
    if (error) return directory_.string() + ": " + error.message();
    if (status.type() != fs::file_type::directory) return directory_.string() + " exists and is no directory";
    // An empty directory is one the sysop made for the site.
    if (!isSiteOfOurs(directory_) && !fs::is_empty(directory_, error)) {
        return directory_.string() + " exists and holds no " + std::string(kSiteMarker) +
               ", so it is no site kwzmaint wrote; it is left as it is (name a new or empty directory, or one "
               "kwzmaint made)";
    }
    return std::nullopt;
}

// A stop between the two renames of a host that cannot swap names leaves no
// site under the name and the old one aside: it comes back before anything
// else, so the promise of the old site or the new one holds there too.
void SiteWriter::putBackASiteSetAside() const {
    if (isThere(directory_)) return;
    const std::string prefix = leftoverPrefix();
    for (const auto& entry : entriesOf(directory_.parent_path())) {
        const std::string name = entry.filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(kAsideSuffix) || !isSiteOfOurs(entry)) continue;
        step("put back " + name);
        std::error_code error;
        fs::rename(entry, directory_, error);
        checkSiteStep(error.value(), HostStep::Rename, "put the old site back", entry);
        return;
    }
}

// What an earlier write stopped half way left: folders of our name pattern
// that carry the marker, or are still empty (stopped before the marker was
// written), and a marker not yet renamed into place. A folder so named that
// holds files and no marker is someone else's and stays.
void SiteWriter::clearLeftoversIn(const fs::path& folder) const {
    const std::string prefix = leftoverPrefix();
    for (const auto& entry : entriesOf(folder)) {
        const std::string name = entry.filename().string();
        std::error_code error;
        if (folder == directory_ && name == kNextSiteMarker && fs::is_regular_file(entry, error)) {
            step("remove leftover " + name);
            fs::remove(entry, error);
            continue;
        }
        if (!name.starts_with(prefix) || !fs::is_directory(fs::symlink_status(entry, error))) continue;
        if (isSiteOfOurs(entry)) {
            step("remove leftover " + name);
            removeWhatWeMade(entry);
        } else if (fs::is_empty(entry, error) && !error) {
            step("remove leftover " + name);
            fs::remove(entry, error);
        }
    }
}

bool SiteWriter::holdsOnlyTheSite() const {
    const std::set<std::string> files = filesOfSite(directory_);
    for (const auto& entry : entriesOf(directory_)) {
        const std::string name = entry.filename().string();
        if (name != kSiteMarker && files.count(name) == 0) return false;
    }
    return true;
}

void SiteWriter::build(const fs::path& staging, const std::vector<SitePage>& pages) const {
    // The marker first, so a stop from here on leaves a folder the next
    // write knows for its own leftover. The pages are made durable together,
    // with one flush of their file system: a fsync a page costs a journal
    // commit each, seconds for a large board on a busy disk.
    std::vector<fs::path> files = {staging / kSiteMarker};
    step(std::string("write ") + std::string(kSiteMarker));
    checkSiteStep(writeNewFile(files.back().string(), siteMarkerText(namesOfPages(pages)), false),
                  HostStep::OpenTextWrite, "write the site", files.back());
    for (const auto& page : pages) {
        files.push_back(staging / page.name);
        step("write " + page.name);
        checkSiteStep(writeNewFile(files.back().string(), page.html, false), HostStep::OpenTextWrite, "write the site",
                      files.back());
    }
    step("sync " + staging.filename().string());
    const int flushed = syncFileSystemOf(staging.string());
    if (flushed == ENOSYS) {
        for (const auto& file : files)
            checkSiteStep(syncFile(file.string()), HostStep::Transfer, "write the site", file);
    } else {
        checkSiteStep(flushed, HostStep::Transfer, "write the site", staging);
    }
    checkSiteStep(syncDirectoryEntries(staging.string()), HostStep::SyncDirectory, "write the site", staging);
    // The site keeps the permissions the sysop gave its directory.
    std::error_code error;
    const fs::perms old = fs::status(directory_, error).permissions();
    if (!error && old != fs::perms::unknown) fs::permissions(staging, old, error);
}

void SiteWriter::replaceWhole(const fs::path& staging, const std::vector<SitePage>& pages) const {
    fs::path oldSite;
    try {
        build(staging, pages);
        oldSite = swapIn(staging);
    } catch (const RunError&) {
        // The old site is still in place; the new one, half made or whole, goes.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    settle(oldSite);
}

fs::path SiteWriter::swapIn(const fs::path& staging) const {
    std::error_code error;
    if (!isThere(directory_)) {
        step("rename");
        fs::rename(staging, directory_, error);
        checkSiteStep(error.value(), HostStep::Rename, "put the site in place", directory_);
        return staging;
    }
    step("swap");
    const int swapped = host_.exchange(staging.string(), directory_.string());
    if (!cannotExchange(swapped)) {
        checkSiteStep(swapped, HostStep::Rename, "put the site in place", directory_);
        return staging;
    }
    // No exchange here: the old site steps aside, the new one takes its name,
    // and the old one comes back should the new one not.
    const fs::path aside = staging.string() + std::string(kAsideSuffix);
    step("set the old site aside");
    fs::rename(directory_, aside, error);
    checkSiteStep(error.value(), HostStep::Rename, "put the site in place", directory_);
    step("rename");
    fs::rename(staging, directory_, error);
    if (error) {
        std::error_code ignored;
        fs::rename(aside, directory_, ignored);
        failSiteStep(error.value(), HostStep::Rename, "put the site in place", directory_);
    }
    // Under the staging name the old site is no longer taken for one set
    // aside; should that rename fail, it goes from where it is.
    step("rename the old site");
    fs::rename(aside, staging, error);
    return error ? aside : staging;
}

// The old site goes; what a stop leaves of it the next write clears.
void SiteWriter::settle(const fs::path& oldSite) const {
    const fs::path parent = directory_.parent_path();
    step("sync " + parent.filename().string());
    checkSiteStep(syncDirectoryEntries(parent.string()), HostStep::SyncDirectory, "put the site in place", parent);
    step("remove the old site");
    removeWhatWeMade(oldSite);
}

void SiteWriter::write(const std::vector<SitePage>& pages) {
    partlyReplaced_ = false;
    if (const auto problem = refusal()) {
        throw RunError(code::kPathAccessError, "write the site", {}, directory_.string(), *problem);
    }
    putBackASiteSetAside();
    clearLeftoversIn(directory_.parent_path());
    if (isThere(directory_)) clearLeftoversIn(directory_);
    if (!isThere(directory_) || holdsOnlyTheSite()) {
        const fs::path staging = directory_.parent_path() / (leftoverPrefix() + tempSuffix_);
        step("make " + staging.filename().string());
        const int made = host_.makeDirectory(staging.string());
        if (made == 0) return replaceWhole(staging, pages);
        if (!isThere(directory_) || !parentMayNotBeWritten(made)) {
            failSiteStep(made, HostStep::OpenTextWrite, "make the site", staging);
        }
    }
    replaceInPlace(pages);
}

}  // namespace kwz
