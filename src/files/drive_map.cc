#include "files/drive_map.h"

#include <cerrno>
#include <vector>

#include "files/dos_name.h"
#include "files/error_codes.h"
#include "files/host_error_map.h"
#include "format/run_error.h"

namespace kwz {

namespace {

constexpr std::size_t kMaxFullFormLength = 129;
constexpr const char* kOperation = "find";

struct SplitName {
    char drive = 0;  // 0: none given
    bool rooted = false;
    std::vector<std::string_view> parts;
};

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upperLetter(char c) { return toDosUpper(std::string_view(&c, 1))[0]; }

SplitName splitDosName(std::string_view name) {
    SplitName split;
    if (name.size() >= 2 && isDriveLetter(name[0]) && name[1] == ':') {
        split.drive = upperLetter(name[0]);
        name.remove_prefix(2);
    }
    split.rooted = !name.empty() && isDosSeparator(name[0]);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || isDosSeparator(name[i])) {
            split.parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return split;
}

// One part of the resolved name. Parts taken from the host working
// directory are host names already; parts of the DOS name are looked up.
struct Segment {
    std::string dosName;
    std::string hostName;
    bool fromHost = false;
};

std::vector<Segment> hostSegments(std::string_view hostPath) {
    std::vector<Segment> segments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= hostPath.size(); ++i) {
        if (i == hostPath.size() || hostPath[i] == '/') {
            if (i > start) {
                std::string part(hostPath.substr(start, i - start));
                segments.push_back({toDosUpper(part), part, true});
            }
            start = i + 1;
        }
    }
    return segments;
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isUnder(const std::string& path, const std::string& root) {
    if (root == "/" || path == root) return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

[[noreturn]] void badName(std::string_view dosName, const char* why) {
    throw RunError(code::kBadFileName, kOperation, std::string(dosName), {}, why);
}

bool isMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

std::string joinHostPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

DriveMap::DriveMap(FileSystem& fs, std::string hostWorkingDir)
    : fs_(fs), hostWorkingDir_(withoutTrailingSlash(std::move(hostWorkingDir))) {
    roots_['C'] = "/";
}

void DriveMap::mapDrive(char letter, std::string hostRoot) {
    if (!hostRoot.empty() && hostRoot[0] != '/') hostRoot = joinHostPath(hostWorkingDir_, hostRoot);
    roots_[upperLetter(letter)] = withoutTrailingSlash(std::move(hostRoot));
}

DriveMap::Found DriveMap::lookUp(const std::string& hostDir, const std::string& dosPart,
                                 std::string_view dosName) const {
    std::string exact = joinHostPath(hostDir, dosPart);
    auto status = fs_.stat(exact);
    if (status.ok() && status.value != EntryKind::Missing) return {dosPart, status.value};
    if (!status.ok() && !isMissingError(status.error)) {
        throw RunError(codeForHostError(status.error, HostStep::Lookup), kOperation, std::string(dosName),
                       exact, fs_.errorText(status.error));
    }
    if (auto known = knownVariants_.find(exact); known != knownVariants_.end()) {
        auto variant = fs_.stat(joinHostPath(hostDir, known->second));
        if (variant.ok() && variant.value != EntryKind::Missing) return {known->second, variant.value};
        knownVariants_.erase(known);
    }
    auto listing = fs_.list(hostDir);
    if (!listing.ok()) {
        throw RunError(codeForHostError(listing.error, HostStep::Lookup), kOperation, std::string(dosName),
                       hostDir, fs_.errorText(listing.error));
    }
    // Among entries that differ only by case, take the smallest name so
    // every run settles on the same one whatever order the host lists in.
    const DirEntry* match = nullptr;
    for (const auto& entry : listing.value) {
        if (toDosUpper(entry.name) != dosPart) continue;
        if (match == nullptr || entry.name < match->name) match = &entry;
    }
    if (match == nullptr) return {dosPart, EntryKind::Missing};
    knownVariants_[exact] = match->name;
    return {match->name, match->kind};
}

ResolvedName DriveMap::resolve(std::string_view dosName, bool allowWildcards) const {
    SplitName split = splitDosName(dosName);
    char drive = split.drive != 0 ? split.drive : currentDrive_;
    auto root = roots_.find(drive);
    if (root == roots_.end()) {
        std::string letter(1, drive);
        throw RunError(code::kPathNotFound, kOperation, std::string(dosName), {},
                       "drive " + letter + ": is not mapped to a host directory; map it with --drive " +
                           letter + "=DIR");
    }

    std::string base = root->second;
    std::vector<Segment> segments;
    if (!split.rooted && drive == currentDrive_) {
        // Relative to the host working directory; ".." may climb out of it
        // up to the drive's root (the host root when it lies elsewhere).
        if (!isUnder(hostWorkingDir_, base)) base = "/";
        segments = hostSegments(std::string_view(hostWorkingDir_).substr(base == "/" ? 0 : base.size()));
    }

    const std::size_t last = split.parts.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        std::string_view part = split.parts[i];
        bool isLeaf = i == last;
        if (part.empty() || part == "." || part == "..") {
            if (isLeaf) badName(dosName, "no file name");
            if (part == ".." && !segments.empty()) segments.pop_back();
            continue;
        }
        auto full = dosFullFormPart(part, allowWildcards && isLeaf);
        if (!full) badName(dosName, "not a DOS 8.3 name");
        segments.push_back({*full, {}, false});
    }

    ResolvedName resolved;
    resolved.fullForm = std::string(1, drive) + ":";
    std::size_t hostTextLength = 0;
    for (const auto& segment : segments) {
        resolved.fullForm += "\\" + segment.dosName;
        if (segment.fromHost) hostTextLength += segment.dosName.size() + 1;
    }
    // The limit is on the name the run formed; the host's own working
    // directory may be as deep as the host allows.
    if (resolved.fullForm.size() - hostTextLength > kMaxFullFormLength) badName(dosName, "full name too long");

    std::string dir = base;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        const Segment& segment = segments[i];
        if (segment.fromHost) {
            dir = joinHostPath(dir, segment.hostName);
            continue;
        }
        Found found = lookUp(dir, segment.dosName, dosName);
        if (found.kind != EntryKind::Directory) {
            throw RunError(code::kPathNotFound, kOperation, std::string(dosName), joinHostPath(dir, found.hostName),
                           "no such directory");
        }
        dir = joinHostPath(dir, found.hostName);
    }

    const Segment& leaf = segments.back();
    resolved.hostDir = dir;
    if (hasDosWildcards(leaf.dosName)) {
        resolved.hasWildcards = true;
        resolved.hostName = leaf.dosName;
    } else {
        Found found = lookUp(dir, leaf.dosName, dosName);
        resolved.hostName = found.hostName;
        resolved.kind = found.kind;
    }
    resolved.hostPath = joinHostPath(dir, resolved.hostName);
    return resolved;
}

}  // namespace kwz
