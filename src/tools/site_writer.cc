#include "tools/site_writer.h"

#include <cerrno>
#include <system_error>

#include "files/directory_swap.h"
#include "files/host_error_map.h"
#include "format/error_codes.h"
#include "format/run_error.h"

namespace kwz {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkerText =
    "This directory is a results site written by kwzmaint --html.\n"
    "kwzmaint replaces it whole every time; do not keep other files in it.\n";

[[noreturn]] void fail(int error, HostStep step, const std::string& operation, const fs::path& path) {
    throw RunError(codeForHostError(error, step), operation, {}, path.string(), std::system_category().message(error));
}

void check(int error, HostStep step, const std::string& operation, const fs::path& path) {
    if (error != 0) fail(error, step, operation, path);
}

bool isOurs(const fs::path& directory) {
    std::error_code error;
    return fs::is_regular_file(directory / kSiteMarker, error);
}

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

std::string leftoverPrefix(const fs::path& directory) { return "." + directory.filename().string() + ".kwzmaint-"; }

}  // namespace

SiteWriter::SiteWriter(const std::string& directory, std::string tempSuffix,
                       std::function<void(std::string_view)> beforeStep)
    : directory_(resolved(directory)), tempSuffix_(std::move(tempSuffix)), beforeStep_(std::move(beforeStep)) {}

void SiteWriter::step(std::string_view what) const {
    if (beforeStep_) beforeStep_(what);
}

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
    if (!isOurs(directory_)) {
        return directory_.string() + " exists and holds no " + std::string(kSiteMarker) +
               ", so it is no site kwzmaint wrote; it is left as it is (name a new directory, or one kwzmaint made)";
    }
    return std::nullopt;
}

// What an earlier write stopped half way left beside the site: directories
// of our name pattern that carry the marker, or are still empty (stopped
// before the marker was written), nothing else.
void SiteWriter::clearLeftovers() const {
    std::error_code error;
    const std::string prefix = leftoverPrefix(directory_);
    for (const auto& entry : fs::directory_iterator(directory_.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !entry.is_directory(error)) continue;
        if (!isOurs(entry.path()) && !fs::is_empty(entry.path(), error)) continue;
        step("remove leftover " + name);
        fs::remove_all(entry.path(), error);
    }
}

void SiteWriter::build(const fs::path& temporary, const std::vector<SitePage>& pages) const {
    step("make " + temporary.filename().string());
    std::error_code error;
    if (!fs::create_directory(temporary, error)) {
        fail(error ? error.value() : EEXIST, HostStep::OpenTextWrite, "make the site", temporary);
    }
    // The marker first, so a stop from here on leaves a directory the next
    // write knows for its own leftover. The pages are made durable together,
    // with one flush of their file system: a fsync a page costs a journal
    // commit each, seconds for a large board on a busy disk.
    std::vector<fs::path> files = {temporary / kSiteMarker};
    step(std::string("write ") + std::string(kSiteMarker));
    check(writeNewFile(files.back().string(), kMarkerText, false), HostStep::OpenTextWrite, "write the site",
          files.back());
    for (const auto& page : pages) {
        files.push_back(temporary / page.name);
        step("write " + page.name);
        check(writeNewFile(files.back().string(), page.html, false), HostStep::OpenTextWrite, "write the site",
              files.back());
    }
    step("sync " + temporary.filename().string());
    const int flushed = syncFileSystemOf(temporary.string());
    if (flushed == ENOSYS) {
        for (const auto& file : files) check(syncFile(file.string()), HostStep::Transfer, "write the site", file);
    } else {
        check(flushed, HostStep::Transfer, "write the site", temporary);
    }
    check(syncDirectoryEntries(temporary.string()), HostStep::SyncDirectory, "write the site", temporary);
    // The site keeps the permissions the sysop gave its directory.
    const fs::perms old = fs::status(directory_, error).permissions();
    if (!error && old != fs::perms::unknown) fs::permissions(temporary, old, error);
}

void SiteWriter::swapIn(const fs::path& temporary) const {
    std::error_code error;
    if (!fs::exists(directory_, error)) {
        step("rename");
        fs::rename(temporary, directory_, error);
        check(error.value(), HostStep::Rename, "put the site in place", directory_);
        return;
    }
    step("swap");
    const int swapped = exchangeDirectories(temporary.string(), directory_.string());
    if (swapped != ENOSYS && swapped != EINVAL && swapped != ENOTSUP) {
        check(swapped, HostStep::Rename, "put the site in place", directory_);
        return;
    }
    // No exchange here: the old site steps aside, the new one takes its name,
    // and the old one comes back should the new one not.
    const fs::path aside = temporary.string() + "-old";
    fs::rename(directory_, aside, error);
    check(error.value(), HostStep::Rename, "put the site in place", directory_);
    step("rename");
    fs::rename(temporary, directory_, error);
    if (error) {
        std::error_code ignored;
        fs::rename(aside, directory_, ignored);
        fail(error.value(), HostStep::Rename, "put the site in place", directory_);
    }
    fs::rename(aside, temporary, error);
}

// The old site, now under the temporary name, goes; what a stop leaves here
// the next write clears.
void SiteWriter::settle(const fs::path& temporary) const {
    const fs::path parent = directory_.parent_path();
    step("sync " + parent.filename().string());
    check(syncDirectoryEntries(parent.string()), HostStep::SyncDirectory, "put the site in place", parent);
    step("remove the old site");
    std::error_code error;
    fs::remove_all(temporary, error);
}

void SiteWriter::write(const std::vector<SitePage>& pages) {
    if (const auto problem = refusal()) {
        throw RunError(code::kPathAccessError, "write the site", {}, directory_.string(), *problem);
    }
    clearLeftovers();
    const fs::path temporary = directory_.parent_path() / (leftoverPrefix(directory_) + tempSuffix_);
    try {
        build(temporary, pages);
        swapIn(temporary);
    } catch (const RunError&) {
        // The old site is still in place; the new one, half made or whole, goes.
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
        throw;
    }
    settle(temporary);
}

}  // namespace kwz
