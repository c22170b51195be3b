#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace kwz {

// Names the directory as a results site of ours and lists the files we made
// in it: only those are ever replaced or removed, anything else the sysop
// keeps there (a logo, an images folder) stays. A directory without it is
// never emptied or replaced.
inline constexpr std::string_view kSiteMarker = ".kwzmaint-site";

// A new marker as it is written before it takes the marker's name.
inline constexpr std::string_view kNextSiteMarker = ".kwzmaint-site.new";

// The marker's bytes, listing the files of the site.
std::string siteMarkerText(const std::set<std::string>& files);

// The files a site directory's marker lists. A marker of an earlier version
// lists none: its site was the index and the numbered question pages, so
// those present are taken for ours. A listed name that could reach outside
// the directory is ignored.
std::set<std::string> filesOfSite(const std::filesystem::path& directory);

// Whether the directory holds a marker (a regular file, not a folder so named).
bool isSiteOfOurs(const std::filesystem::path& directory);

}  // namespace kwz
