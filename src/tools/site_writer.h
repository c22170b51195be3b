#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/site_pages.h"

namespace kwz {

// Names the directory as a results site of ours. A directory without it is
// never emptied or replaced.
inline constexpr std::string_view kSiteMarker = ".kwzmaint-site";

// Puts a whole site in place of a directory so that a web server serves the
// old site or the new one, never a part: the pages are written and made
// durable in a temporary directory beside it, which then takes the site's
// name in one step (an exchange of the two names where the host can, else
// two renames a moment apart), and the old site is removed last. A stop at
// any moment leaves the old or the new site whole under the name; what it
// leaves beside it is cleared by the next write.
class SiteWriter {
public:
    // tempSuffix tells concurrent writers' temporary directories apart (the
    // process id). beforeStep is called before every change on the disk,
    // with what it is about to do ("write index.html", "swap"); tests stop there.
    SiteWriter(const std::string& directory, std::string tempSuffix,
               std::function<void(std::string_view)> beforeStep = {});

    // Why the directory cannot take the site (it exists and is no site of
    // ours, or is no directory), or nothing when it can. Changes nothing.
    std::optional<std::string> refusal() const;

    // RunError on a failure; the old site, if any, then stays as it was.
    void write(const std::vector<SitePage>& pages);

    const std::filesystem::path& directory() const { return directory_; }

private:
    void step(std::string_view what) const;
    void clearLeftovers() const;
    void build(const std::filesystem::path& temporary, const std::vector<SitePage>& pages) const;
    void swapIn(const std::filesystem::path& temporary) const;
    void settle(const std::filesystem::path& temporary) const;

    std::filesystem::path directory_;
    std::string tempSuffix_;
    std::function<void(std::string_view)> beforeStep_;
};

}  // namespace kwz
