#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/site_marker.h"
#include "tools/site_pages.h"

namespace kwz {

// The host steps whose failures the writer answers in its own way; tests
// put others in their place. Each returns 0 or an errno.
struct SiteHostSteps {
    // Swaps two directories' names in one step; ENOSYS, EINVAL or ENOTSUP
    // where the host cannot (exFAT, SMB shares, FUSE mounts, Windows).
    std::function<int(const std::string& a, const std::string& b)> exchange;
    // Makes a new directory; EACCES or EPERM where its parent may not be
    // written (a site under /var/www whose user owns only the site's folder).
    std::function<int(const std::string& path)> makeDirectory;

    static SiteHostSteps ofTheHost();
};

// Puts a whole site in place of a directory so that a web server serves the
// old site or the new one, never a part: the pages are written and made
// durable in a temporary directory beside it, which then takes the site's
// name in one step (an exchange of the two names where the host can, else
// two renames a moment apart, the old site put back by the next write should
// a stop fall between them), and the old site is removed last. A stop at any
// moment leaves the old or the new site whole under the name; what it leaves
// beside it is cleared by the next write.
//
// Where the directory holds files that are not the site's (the sysop's own),
// or its parent may not be written, the pages are replaced one at a time
// inside it instead, each in one rename, the question pages before the index
// that links them; the sysop's files are never touched.
class SiteWriter {
public:
    // tempSuffix tells concurrent writers' temporary directories apart (the
    // process id). beforeStep is called before every change on the disk,
    // with what it is about to do ("write index.html", "swap"); tests stop there.
    SiteWriter(const std::string& directory, std::string tempSuffix,
               std::function<void(std::string_view)> beforeStep = {}, SiteHostSteps host = SiteHostSteps::ofTheHost());

    // Why the directory cannot take the site (it holds files and no marker of
    // ours, or is no directory), or nothing when it can. Changes nothing.
    std::optional<std::string> refusal() const;

    // RunError on a failure; the old site, if any, then stays as it was.
    void write(const std::vector<SitePage>& pages);

    const std::filesystem::path& directory() const { return directory_; }

    // After a failed write: whether some pages inside the directory are
    // already the new ones (each whole), which the next write completes.
    bool leftPartlyReplaced() const { return partlyReplaced_; }

private:
    void step(std::string_view what) const;
    std::string leftoverPrefix() const;
    void putBackASiteSetAside() const;
    void clearLeftoversIn(const std::filesystem::path& folder) const;
    bool holdsOnlyTheSite() const;
    void build(const std::filesystem::path& staging, const std::vector<SitePage>& pages) const;
    void replaceWhole(const std::filesystem::path& staging, const std::vector<SitePage>& pages) const;
    // Where the old site is once the new one has its name.
    std::filesystem::path swapIn(const std::filesystem::path& staging) const;
    void settle(const std::filesystem::path& oldSite) const;
    void refuseToReplaceOthersFiles(const std::set<std::string>& oldFiles, const std::vector<SitePage>& pages) const;
    void replaceInPlace(const std::vector<SitePage>& pages) const;
    void installMarker(const std::set<std::string>& files) const;

    std::filesystem::path directory_;
    std::string tempSuffix_;
    std::function<void(std::string_view)> beforeStep_;
    SiteHostSteps host_;
    mutable bool partlyReplaced_ = false;
};

}  // namespace kwz
