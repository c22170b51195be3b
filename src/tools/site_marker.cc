/*
 * Writes and reads the marker that records which files in a directory belong to the site.
 * siteMarkerText puts one name on each line after a heading, and filesOfSite reads the same layout
 * back, so the two must change together.
 */
#include "tools/site_marker.h"

#include <fstream>
#include <sstream>

namespace kwz {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExplanation =
    "This directory is a results site written by kwzmaint --html.\n"
    "kwzmaint replaces or removes only the files listed below; anything else you keep here stays.\n";
constexpr std::string_view kListHeading = "files:";

// Callers join these names to the directory and replace or remove the result, so "../a.html" or
// the marker itself must not get through.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name != kSiteMarker &&
           name.find_first_of("/\\:") == std::string::npos;
}

// question-12.html matches; question-.html and question-1a.html do not.
bool isNumberedPage(const std::string& name) {
    constexpr std::string_view prefix = "question-", suffix = ".html";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

std::set<std::string> pagesOfAnEarlierVersion(const fs::path& directory) {
    std::set<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name == "index.html" || isNumberedPage(name)) files.insert(name);
    }
    return files;
}

}  // namespace

std::string siteMarkerText(const std::set<std::string>& files) {
    std::string text(kExplanation);
    text += kListHeading;
    text += '\n';
    for (const auto& name : files) text += name + '\n';
    return text;
}

std::set<std::string> filesOfSite(const fs::path& directory) {
    std::ifstream in(directory / kSiteMarker, std::ios::binary);
    std::string line;
    bool listed = false;
    std::set<std::string> files;
    while (std::getline(in, line)) {
        // Lets a marker saved with CR LF line ends still match the heading and the names.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!listed) {
            listed = line == kListHeading;
        } else if (isPlainName(line)) {
            files.insert(line);
        }
    }
    // The heading decides, not the number of names: a heading with nothing below it gives an empty
    // set, while a marker without one falls back to the page names found in the directory.
    return listed ? files : pagesOfAnEarlierVersion(directory);
}

bool isSiteOfOurs(const fs::path& directory) {
    std::error_code error;
    return fs::is_regular_file(directory / kSiteMarker, error);
}

}  // namespace kwz
