#include "files/drive_map.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/dos_name.h"
#include "files/host_error_map.h"
#include "format/error_codes.h"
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

// The DOS name's own parts after those it starts from: "." and ".."
// followed, each part in its full form.
void addDosParts(std::vector<Segment>& segments, const std::vector<std::string_view>& parts, std::string_view dosName,
                 bool allowWildcards) {
    const std::size_t last = parts.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        std::string_view part = parts[i];
        const bool isLeaf = i == last;
        if (part.empty() || part == "." || part == "..") {
            if (isLeaf) badName(dosName, "no file name");
            if (part == ".." && !segments.empty()) segments.pop_back();
            continue;
        }
        auto full = dosFullFormPart(part, allowWildcards && isLeaf);
        if (!full) badName(dosName, "not a DOS 8.3 name");
        segments.push_back({*full, {}, false});
    }
}

std::string spellFullForm(char drive, const std::vector<Segment>& segments, std::string_view dosName) {
    std::string fullForm = std::string(1, drive) + ":";
    std::size_t hostTextLength = 0;
    for (const auto& segment : segments) {
        fullForm += "\\" + segment.dosName;
        if (segment.fromHost) hostTextLength += segment.dosName.size() + 1;
    }
    // The limit is on the name the run formed; the host's own working
    // directory may be as deep as the host allows.
    if (fullForm.size() - hostTextLength > kMaxFullFormLength) badName(dosName, "full name too long");
    return fullForm;
}

// A path taken from a drive's root may simply miss because the drive is
// mapped elsewhere than the board: the same hint an unmapped drive gets.
std::string driveHint(const SplitName& split, char drive, char currentDrive, const std::string& hostRoot) {
    if (!split.rooted && drive == currentDrive) return {};  // relative to the working directory
    const std::string letter(1, drive);
    return "; drive " + letter + ": is the host directory " + hostRoot + " (map it elsewhere with --drive " + letter +
           "=DIR)";
}

bool isMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

DriveMap::DriveMap(FileSystem& fs, std::string hostWorkingDir)
    : fs_(fs), index_(fs), hostWorkingDir_(withoutTrailingSeparator(std::move(hostWorkingDir), fs.pathStyle())),
      style_(fs.pathStyle()) {
    if (style_ == PathStyle::Posix) {
        roots_['C'] = "/";
        return;
    }
    const std::string root = hostRoot(hostWorkingDir_, style_);
    if (root.size() == 3 && root[1] == ':') currentDrive_ = root[0];
}

void DriveMap::mapDrive(char letter, std::string hostRoot) {
    for (KeptExactName& kept : keptExactNames_) kept.formed = false;
    exactPrefixes_.clear();
    roots_[upperLetter(letter)] = withoutTrailingSeparator(absoluteHostPath(hostRoot, hostWorkingDir_, style_), style_);
}

FoundEntry DriveMap::lookUp(const std::string& hostDir, const std::string& dosPart, std::string_view dosName,
                            AbsenceCheck check, bool exactMissing) const {
    if (exactMissing) return index_.lookUp(hostDir, dosPart, dosName, doorLockHeld_ ? AbsenceCheck::OwnChanges : check);
    std::string exact = joinHostPath(hostDir, dosPart, style_);
    auto status = fs_.stat(exact);
    if (status.ok() && status.value != EntryKind::Missing) return {dosPart, status.value};
    if (!status.ok() && !isMissingError(status.error)) {
        throw RunError(codeForHostError(status.error, HostStep::Lookup), kOperation, std::string(dosName), exact,
                       fs_.errorText(status.error));
    }
    return index_.lookUp(hostDir, dosPart, dosName, doorLockHeld_ ? AbsenceCheck::OwnChanges : check);
}

// A DOS name in its full form and its parts, before any host lookup.
struct DriveMap::FormedName {
    std::string fullForm;
    std::string base;  // host directory the first part is looked up in
    std::vector<Segment> segments;
    SplitName split;
    char drive = 0;
    std::string root;  // of the drive
};

std::string DriveMap::rootOfDrive(char drive, std::string_view dosName) const {
    if (auto root = roots_.find(drive); root != roots_.end()) return root->second;
    if (style_ == PathStyle::Windows) return std::string(1, drive) + ":\\";  // the host's own drive
    std::string letter(1, drive);
    throw RunError(code::kPathNotFound, kOperation, std::string(dosName), {},
                   "drive " + letter + ": is not mapped to a host directory")
        .withAdvice("map it with --drive " + letter + "=DIR");
}

void DriveMap::startInWorkingDirectory(FormedName& formed) const {
    // ".." may climb out of the working directory up to the drive's root
    // (the host root when it lies elsewhere).
    if (!isUnder(hostWorkingDir_, formed.base, style_)) formed.base = hostRoot(hostWorkingDir_, style_);
    const bool bareRoot = formed.base == hostRoot(formed.base, style_);
    formed.segments = hostSegments(
        bareRoot ? std::string_view(hostWorkingDir_) : std::string_view(hostWorkingDir_).substr(formed.base.size()),
        style_);
}

DriveMap::FormedName DriveMap::formName(std::string_view dosName, bool allowWildcards) const {
    FormedName formed;
    formed.split = splitDosName(dosName);
    formed.drive = formed.split.drive != 0 ? formed.split.drive : currentDrive_;
    formed.root = formed.base = rootOfDrive(formed.drive, dosName);
    if (!formed.split.rooted && formed.drive == currentDrive_) startInWorkingDirectory(formed);
    addDosParts(formed.segments, formed.split.parts, dosName, allowWildcards);
    formed.fullForm = spellFullForm(formed.drive, formed.segments, dosName);
    return formed;
}

// A drive's root that is not there at all (a Windows drive letter the host
// lacks) gets the hint a missing directory under it gets.
FoundEntry DriveMap::lookUpUnderRoot(const FormedName& formed, const std::string& dir, const std::string& dosPart,
                                     std::string_view dosName) const {
    try {
        return lookUp(dir, dosPart, dosName, AbsenceCheck::Listed);
    } catch (const RunError& error) {
        if (dir != formed.root || error.code() != code::kPathNotFound) throw;
        const std::string hint = driveHint(formed.split, formed.drive, currentDrive_, formed.root);
        if (hint.empty()) throw;
        throw RunError(code::kPathNotFound, kOperation, std::string(dosName), dir, "no such drive" + hint);
    }
}

std::string DriveMap::findDirectory(const FormedName& formed, std::string_view dosName) const {
    const std::vector<Segment>& segments = formed.segments;
    std::string dir = formed.base;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        const Segment& segment = segments[i];
        if (segment.fromHost) {
            dir = joinHostPath(dir, segment.hostName, style_);
            continue;
        }
        FoundEntry found = lookUpUnderRoot(formed, dir, segment.dosName, dosName);
        if (found.kind != EntryKind::Directory) {
            throw RunError(code::kPathNotFound, kOperation, std::string(dosName),
                           joinHostPath(dir, found.hostName, style_),
                           "no such directory" + driveHint(formed.split, formed.drive, currentDrive_, formed.root));
        }
        dir = joinHostPath(dir, found.hostName, style_);
        if (found.hostName == segment.dosName) exactDirectories_.insert(dir);
    }
    return dir;
}

ResolvedName DriveMap::findLeaf(std::string hostDir, const std::string& leaf, std::string_view dosName,
                                AbsenceCheck check, bool exactMissing) const {
    ResolvedName resolved;
    resolved.hostDir = std::move(hostDir);
    if (hasDosWildcards(leaf)) {
        resolved.hasWildcards = true;
        resolved.hostName = leaf;
    } else {
        FoundEntry found = lookUp(resolved.hostDir, leaf, dosName, check, exactMissing);
        resolved.hostName = std::move(found.hostName);
        resolved.kind = found.kind;
        resolved.absenceStamp = std::move(found.absenceStamp);
    }
    resolved.hostPath = joinHostPath(resolved.hostDir, resolved.hostName, style_);
    return resolved;
}

ResolvedName DriveMap::resolve(std::string_view dosName, bool allowWildcards, AbsenceCheck check,
                               bool exactLeafMissing) const {
    FormedName formed = formName(dosName, allowWildcards);
    ResolvedName resolved =
        findLeaf(findDirectory(formed, dosName), formed.segments.back().dosName, dosName, check, exactLeafMissing);
    resolved.fullForm = std::move(formed.fullForm);
    return resolved;
}

std::optional<ResolvedName> DriveMap::missingAsIndexed(std::string_view dosName, AbsenceCheck check) const {
    const ResolvedName* exact = exactName(dosName);
    if (!exact) return std::nullopt;
    auto stamp =
        index_.absentInEverySpelling(exact->hostDir, exact->hostName, doorLockHeld_ ? AbsenceCheck::OwnChanges : check);
    if (!stamp) return std::nullopt;
    ResolvedName missing = *exact;
    missing.kind = EntryKind::Missing;
    missing.absenceStamp = std::move(stamp);
    return missing;
}

namespace {

// Where the leaf of a DOS name starts: after its last separator, or after a
// drive with none ("C:NAME").
std::size_t leafStart(std::string_view dosName) {
    for (std::size_t i = dosName.size(); i > 0; --i) {
        if (isDosSeparator(dosName[i - 1])) return i;
    }
    return dosName.size() >= 2 && isDriveLetter(dosName[0]) && dosName[1] == ':' ? 2 : 0;
}

}  // namespace

const ResolvedName* DriveMap::exactName(std::string_view dosName) const {
    for (std::size_t position = 0; position < kKeptExactNames; ++position) {
        const KeptExactName& kept = keptExactNames_[recentFirst_[position]];
        if (kept.formed && kept.given == dosName) return askedAgain(position);
    }
    const std::string_view prefix = dosName.substr(0, leafStart(dosName));
    const auto kept = exactPrefixes_.find(prefix);
    const ExactDirectory* dir = kept != exactPrefixes_.end() ? &kept->second : keepExactDirectory(dosName, prefix);
    if (!dir) return nullptr;
    // The leaf alone to form: the same checks formName makes of it.
    const std::string_view leaf = dosName.substr(prefix.size());
    if (leaf == "." || leaf == "..") return nullptr;
    DosPart formed;
    if (!formDosFullFormPart(leaf, false, formed) || dir->formedSize + 1 + formed.size > kMaxFullFormLength) {
        return nullptr;
    }
    const std::string_view full = formed.view();
    // Formed into the strings of the name asked for longest ago, which keep their room.
    KeptExactName& slot = keptExactNames_[recentFirst_.back()];
    slot.formed = false;
    ResolvedName& name = slot.name;
    name.fullForm.assign(dir->fullForm);
    name.fullForm += '\\';
    name.fullForm += full;
    name.hostDir.assign(dir->hostDir);
    name.hostPath.assign(dir->hostDir);
    appendHostPart(name.hostPath, full, style_);
    name.hostName.assign(full);
    name.kind = EntryKind::File;  // once its open proves it
    slot.given.assign(dosName);
    slot.formed = true;
    return askedAgain(kKeptExactNames - 1);
}

// The kept name at `position` of the order, made the most recently asked.
const ResolvedName* DriveMap::askedAgain(std::size_t position) const {
    const std::uint8_t asked = recentFirst_[position];
    std::copy_backward(recentFirst_.begin(), recentFirst_.begin() + static_cast<std::ptrdiff_t>(position),
                       recentFirst_.begin() + static_cast<std::ptrdiff_t>(position) + 1);
    recentFirst_[0] = asked;
    return &keptExactNames_[asked].name;
}

// The directory part of dosName, kept once every directory in it has been
// found under its own full form (they only grow); none until then, or
// when dosName has no full form (resolve will say why).
const DriveMap::ExactDirectory* DriveMap::keepExactDirectory(std::string_view dosName, std::string_view prefix) const {
    FormedName formed;
    try {
        formed = formName(dosName, false);
    } catch (const RunError&) {
        return nullptr;
    }
    std::string dir = formed.base;
    std::size_t hostTextLength = 0;
    for (std::size_t i = 0; i + 1 < formed.segments.size(); ++i) {
        const Segment& segment = formed.segments[i];
        dir = joinHostPath(dir, segment.fromHost ? segment.hostName : segment.dosName, style_);
        if (!segment.fromHost && !exactDirectories_.contains(dir)) return nullptr;
        if (segment.fromHost) hostTextLength += segment.dosName.size() + 1;
    }
    const std::string& leaf = formed.segments.back().dosName;
    const std::string dirFullForm = formed.fullForm.substr(0, formed.fullForm.size() - leaf.size() - 1);
    const ExactDirectory kept{dirFullForm, dirFullForm.size() - hostTextLength, std::move(dir)};
    return &exactPrefixes_.try_emplace(std::string(prefix), kept).first->second;
}

}  // namespace kwz
