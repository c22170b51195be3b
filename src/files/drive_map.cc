#include "files/drive_map.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/dos_name.h"
#include "files/host_error_map.h"
#include "format/error_codes.h"
#include "format/run_error.h"
#include "format/upper_case.h"

namespace kwz {

namespace {

constexpr std::size_t kMaxFullFormLength = 129;
constexpr const char* kOperation = "find";
// A few searches through a listing cost less than putting it by name; a
// listing that is searched more often than that is kept by name.
constexpr int kSearchesBeforeMapping = 3;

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

std::vector<Segment> hostSegments(std::string_view hostPath, PathStyle style) {
    std::vector<Segment> segments;
    for (auto& part : splitHostPath(hostPath, style).parts) segments.push_back({toDosUpper(part), part, true});
    return segments;
}

bool isUnder(const std::string& path, const std::string& root, PathStyle style) {
    if (root == hostRoot(root, style)) return hostRoot(path, style) == root;
    if (path == root) return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           isHostSeparator(path[root.size()], style);
}

[[noreturn]] void badName(std::string_view dosName, const char* why) {
    throw RunError(code::kBadFileName, kOperation, std::string(dosName), {}, why);
}

bool isMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

bool sameDosName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toUpperAscii(a[i]) != toUpperAscii(b[i])) return false;
    }
    return true;
}

}  // namespace

DriveMap::DriveMap(FileSystem& fs, std::string hostWorkingDir)
    : fs_(fs), hostWorkingDir_(withoutTrailingSeparator(std::move(hostWorkingDir), fs.pathStyle())),
      style_(fs.pathStyle()) {
    if (style_ == PathStyle::Posix) {
        roots_['C'] = "/";
        return;
    }
    const std::string root = hostRoot(hostWorkingDir_, style_);
    if (root.size() == 3 && root[1] == ':') currentDrive_ = root[0];
}

void DriveMap::mapDrive(char letter, std::string hostRoot) {
    roots_[upperLetter(letter)] = withoutTrailingSeparator(absoluteHostPath(hostRoot, hostWorkingDir_, style_), style_);
}

std::size_t DriveMap::DosNameHash::operator()(const std::string& name) const {
    std::size_t hash = 14695981039346656037ull;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(toUpperAscii(c))) * 1099511628211ull;
    return hash;
}

bool DriveMap::DosNameEqual::operator()(const std::string& a, const std::string& b) const { return sameDosName(a, b); }

std::optional<DirEntry> DriveMap::DirIndex::chosen(const std::string& fullForm) {
    if (!mapped && ++searches > kSearchesBeforeMapping) {
        for (auto& entry : listing) byName.emplace(std::move(entry.name), entry.kind);
        listing = {};
        mapped = true;
    }
    // The full form itself wins; else the smallest name, so every run
    // settles on the same one whatever order the host lists in.
    std::optional<DirEntry> best;
    auto consider = [&](const std::string& name, EntryKind kind) {
        if (best && best->name == fullForm) return;
        if (!best || name == fullForm || name < best->name) best = DirEntry{name, kind};
    };
    if (mapped) {
        auto [first, last] = byName.equal_range(fullForm);
        for (auto it = first; it != last; ++it) consider(it->first, it->second);
    } else {
        for (const auto& entry : listing) {
            if (sameDosName(entry.name, fullForm)) consider(entry.name, entry.kind);
        }
    }
    return best;
}

void DriveMap::DirIndex::apply(const EntryEdit& edit) {
    if (mapped) {
        auto [first, last] = byName.equal_range(edit.hostName);
        auto same = std::find_if(first, last, [&](const auto& entry) { return entry.first == edit.hostName; });
        if (same == last) {
            if (edit.kind != EntryKind::Missing) byName.emplace(edit.hostName, edit.kind);
        } else if (edit.kind != EntryKind::Missing) {
            same->second = edit.kind;
        } else {
            byName.erase(same);
        }
        return;
    }
    auto same = std::find_if(listing.begin(), listing.end(),
                             [&](const DirEntry& entry) { return entry.name == edit.hostName; });
    if (same == listing.end()) {
        if (edit.kind != EntryKind::Missing) listing.push_back({edit.hostName, edit.kind});
    } else if (edit.kind != EntryKind::Missing) {
        same->kind = edit.kind;
    } else {
        listing.erase(same);
    }
}

DriveMap::Found DriveMap::lookUp(const std::string& hostDir, const std::string& dosPart, std::string_view dosName,
                                 AbsenceCheck check) const {
    if (doorLockHeld_) check = AbsenceCheck::OwnChanges;
    std::string exact = joinHostPath(hostDir, dosPart, style_);
    auto status = fs_.stat(exact);
    if (status.ok() && status.value != EntryKind::Missing) return {dosPart, status.value};
    if (!status.ok() && !isMissingError(status.error)) {
        throw RunError(codeForHostError(status.error, HostStep::Lookup), kOperation, std::string(dosName), exact,
                       fs_.errorText(status.error));
    }
    auto held = indexes_.find(hostDir);
    if (held == indexes_.end()) return listAndLookUp(hostDir, dosPart, dosName, fs_.directoryStamp(hostDir));
    DirIndex& index = held->second;
    if (auto known = index.chosen(dosPart)) {
        // A stat says whether it is still there, whatever the stamp: the
        // index only names it. Gone, it may have a successor of another case.
        if (known->name != dosPart) {
            auto variant = fs_.stat(joinHostPath(hostDir, known->name, style_));
            if (variant.ok() && variant.value != EntryKind::Missing) return {known->name, variant.value};
        }
        return listAndLookUp(hostDir, dosPart, dosName, fs_.directoryStamp(hostDir));
    }
    if (!index.stamp || (check == AbsenceCheck::Listed && !index.pristine)) {
        return listAndLookUp(hostDir, dosPart, dosName, fs_.directoryStamp(hostDir));
    }
    auto stamp = fs_.directoryStamp(hostDir);
    if (stamp.ok() && stamp.value.sameAs(*index.stamp)) return {dosPart, EntryKind::Missing, std::move(stamp.value)};
    return listAndLookUp(hostDir, dosPart, dosName, stamp);
}

DriveMap::Found DriveMap::listAndLookUp(const std::string& hostDir, const std::string& dosPart,
                                        std::string_view dosName, const HostResult<DirectoryStamp>& stamp) const {
    // The stamp was taken before the listing: a change the listing missed
    // changes the stamp, unless the times had not settled when it was taken.
    auto listing = fs_.list(hostDir);
    if (!listing.ok()) {
        indexes_.erase(hostDir);
        throw RunError(codeForHostError(listing.error, HostStep::Lookup), kOperation, std::string(dosName), hostDir,
                       fs_.errorText(listing.error));
    }
    DirIndex& index = indexes_[hostDir] = DirIndex{};
    index.listing = std::move(listing.value);
    if (stamp.ok()) {
        index.stamp = stamp.value;
        index.pristine = stamp.value.settled;
    }
    auto match = index.chosen(dosPart);
    if (!match) return {dosPart, EntryKind::Missing};
    return {std::move(match->name), match->kind};
}

int DriveMap::changeEntries(std::initializer_list<EntryEdit> edits, const std::function<int()>& hostCall) {
    // The indexes to keep: those that still match their directory right before the call.
    std::vector<std::string> kept;
    for (const auto& edit : edits) {
        if (std::find(kept.begin(), kept.end(), edit.hostDir) != kept.end()) continue;
        auto held = indexes_.find(edit.hostDir);
        if (held == indexes_.end()) continue;
        const bool checked = edit.checked != nullptr && edit.checked->has_value() && held->second.stamp &&
                             (*edit.checked)->sameAs(*held->second.stamp);
        if (held->second.stamp && !checked) {
            auto stamp = fs_.directoryStamp(edit.hostDir);
            if (!stamp.ok() || !stamp.value.sameAs(*held->second.stamp)) {
                indexes_.erase(held);
                continue;
            }
        }
        kept.push_back(edit.hostDir);
    }
    auto dropKept = [&] {
        for (const auto& dir : kept) indexes_.erase(dir);
    };
    int error = 0;
    try {
        error = hostCall();
    } catch (...) {
        dropKept();
        throw;
    }
    if (error != 0) {
        // It may have changed something all the same.
        dropKept();
        return error;
    }
    for (const auto& dir : kept) {
        DirIndex& index = indexes_.at(dir);
        if (index.stamp) {
            auto stamp = fs_.directoryStamp(dir);
            if (!stamp.ok()) {
                indexes_.erase(dir);
                continue;
            }
            index.stamp = std::move(stamp.value);
            index.pristine = false;
        }
        for (const auto& edit : edits) {
            if (edit.hostDir == dir) index.apply(edit);
        }
    }
    return 0;
}

void DriveMap::forgetDirectory(const std::string& hostDir) { indexes_.erase(hostDir); }

// A path taken from a drive's root may simply miss because the drive is
// mapped elsewhere than the board: the same hint an unmapped drive gets.
namespace {
std::string driveHint(const SplitName& split, char drive, char currentDrive, const std::string& hostRoot) {
    if (!split.rooted && drive == currentDrive) return {};  // relative to the working directory
    const std::string letter(1, drive);
    return "; drive " + letter + ": is the host directory " + hostRoot + " (map it elsewhere with --drive " + letter +
           "=DIR)";
}
}  // namespace

// A DOS name in its full form and its parts, before any host lookup.
struct DriveMap::FormedName {
    std::string fullForm;
    std::string base;  // host directory the first part is looked up in
    std::vector<Segment> segments;
    SplitName split;
    char drive = 0;
    std::string root;  // of the drive
};

DriveMap::FormedName DriveMap::formName(std::string_view dosName, bool allowWildcards) const {
    FormedName formed;
    formed.split = splitDosName(dosName);
    const SplitName& split = formed.split;
    const char drive = formed.drive = split.drive != 0 ? split.drive : currentDrive_;
    std::string driveRoot;
    if (auto root = roots_.find(drive); root != roots_.end()) {
        driveRoot = root->second;
    } else if (style_ == PathStyle::Windows) {
        driveRoot = std::string(1, drive) + ":\\";  // the host's own drive
    } else {
        std::string letter(1, drive);
        throw RunError(
            code::kPathNotFound, kOperation, std::string(dosName), {},
            "drive " + letter + ": is not mapped to a host directory; map it with --drive " + letter + "=DIR");
    }

    formed.root = formed.base = driveRoot;
    std::string& base = formed.base;
    std::vector<Segment>& segments = formed.segments;
    if (!split.rooted && drive == currentDrive_) {
        // Relative to the host working directory; ".." may climb out of it
        // up to the drive's root (the host root when it lies elsewhere).
        if (!isUnder(hostWorkingDir_, base, style_)) base = hostRoot(hostWorkingDir_, style_);
        const bool bareRoot = base == hostRoot(base, style_);
        segments = hostSegments(
            bareRoot ? std::string_view(hostWorkingDir_) : std::string_view(hostWorkingDir_).substr(base.size()),
            style_);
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

    formed.fullForm = std::string(1, drive) + ":";
    std::size_t hostTextLength = 0;
    for (const auto& segment : segments) {
        formed.fullForm += "\\" + segment.dosName;
        if (segment.fromHost) hostTextLength += segment.dosName.size() + 1;
    }
    // The limit is on the name the run formed; the host's own working
    // directory may be as deep as the host allows.
    if (formed.fullForm.size() - hostTextLength > kMaxFullFormLength) badName(dosName, "full name too long");

    return formed;
}

ResolvedName DriveMap::resolve(std::string_view dosName, bool allowWildcards, AbsenceCheck check) const {
    FormedName formed = formName(dosName, allowWildcards);
    const std::vector<Segment>& segments = formed.segments;
    ResolvedName resolved;
    resolved.fullForm = std::move(formed.fullForm);
    std::string dir = formed.base;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        const Segment& segment = segments[i];
        if (segment.fromHost) {
            dir = joinHostPath(dir, segment.hostName, style_);
            continue;
        }
        Found found = lookUp(dir, segment.dosName, dosName, AbsenceCheck::Listed);
        if (found.kind != EntryKind::Directory) {
            throw RunError(code::kPathNotFound, kOperation, std::string(dosName),
                           joinHostPath(dir, found.hostName, style_),
                           "no such directory" + driveHint(formed.split, formed.drive, currentDrive_, formed.root));
        }
        dir = joinHostPath(dir, found.hostName, style_);
        if (found.hostName == segment.dosName) exactDirectories_.insert(dir);
    }

    const Segment& leaf = segments.back();
    resolved.hostDir = dir;
    if (hasDosWildcards(leaf.dosName)) {
        resolved.hasWildcards = true;
        resolved.hostName = leaf.dosName;
    } else {
        Found found = lookUp(dir, leaf.dosName, dosName, check);
        resolved.hostName = found.hostName;
        resolved.kind = found.kind;
        resolved.absenceStamp = std::move(found.absenceStamp);
    }
    resolved.hostPath = joinHostPath(dir, resolved.hostName, style_);
    return resolved;
}

std::optional<ResolvedName> DriveMap::exactName(std::string_view dosName) const {
    FormedName formed;
    try {
        formed = formName(dosName, false);
    } catch (const RunError&) {
        return std::nullopt;  // resolve will say why
    }
    std::string dir = formed.base;
    for (std::size_t i = 0; i + 1 < formed.segments.size(); ++i) {
        const Segment& segment = formed.segments[i];
        dir = joinHostPath(dir, segment.fromHost ? segment.hostName : segment.dosName, style_);
        if (!segment.fromHost && !exactDirectories_.contains(dir)) return std::nullopt;
    }
    ResolvedName name;
    name.fullForm = std::move(formed.fullForm);
    name.hostDir = dir;
    name.hostName = formed.segments.back().dosName;
    name.hostPath = joinHostPath(dir, name.hostName, style_);
    return name;
}

}  // namespace kwz
