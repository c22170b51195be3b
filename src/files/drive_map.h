#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "files/directory_index.h"
#include "files/file_system.h"

namespace kwz {

// A DOS name put into its full form and found on the host.
struct ResolvedName {
    std::string fullForm;  // "C:\BBS\DATA\KWZVANSR.123" (capitals, 8.3)
    std::string hostDir;   // host directory that holds the entry, no trailing separator but a root's ("/", "C:\")
    std::string hostName;  // entry name on the host: the existing one (case-insensitive match) or the full-form leaf
    std::string hostPath;  // hostDir, a separator, hostName
    bool hasWildcards = false;
    EntryKind kind = EntryKind::Missing;  // what hostPath is on the host (Missing for a pattern)
    // The stamp of hostDir that the leaf's absence was checked against, when
    // that check was the last host call of the lookup: a change made next,
    // with no host call between, may take it as its own check.
    std::optional<DirectoryStamp> absenceStamp{};
};

// Maps DOS drives onto host directories. By default, on a POSIX host, the
// current drive is C: with the host root as its root; on Windows each drive
// letter is the host's own drive (C: is C:\) and the current drive is the
// working directory's. A name with no drive and no leading backslash is
// relative to the host working directory as it stands.
// Each part is looked up case-insensitively among the host entries; where two
// entries differ only by case, the one equal to the full form wins.
//
// The exact full-form name is tried first, by stat. When it is missing, the
// drive map's DirectoryIndex answers from the directory's entries.
class DriveMap {
public:
    DriveMap(FileSystem& fs, std::string hostWorkingDir);

    void mapDrive(char letter, std::string hostRoot);  // letter a-z/A-Z
    char currentDrive() const { return currentDrive_; }
    PathStyle pathStyle() const { return style_; }

    // While the run holds the door's lock no node changes these directories,
    // so every missing name may rest on the index kept with the run's own
    // changes (AbsenceCheck::OwnChanges), not only the opens that create.
    void setDoorLockHeld(bool held) { doorLockHeld_ = held; }

    // RunError 64 for a name with no full form, 76 for a drive that is not
    // mapped (the detail says how to map it) or a directory part not found.
    // Wildcards are accepted only in the last part, only when allowed.
    // exactLeafMissing: an open by the exact name has just found nothing
    // there, so the leaf goes straight to the directory's index.
    ResolvedName resolve(std::string_view dosName, bool allowWildcards = false,
                         AbsenceCheck check = AbsenceCheck::Listed, bool exactLeafMissing = false) const;
    // The name as resolve would find it if its leaf exists under the full
    // form, formed without asking the host: every directory part has been
    // found before under its own full form (resolve picks that one while it
    // exists). For an open that tries it and so proves it; none when a part
    // was not found so, or the name has no full form (resolve says why).
    // The directory part is formed once and kept until a drive is mapped
    // anew; only the leaf is formed for a new name, and the last few names
    // are kept as formed. The pointer holds until the next call.
    const ResolvedName* exactName(std::string_view dosName) const;

    // The exact name (as exactName forms it) of a file that the directory's
    // index, still as its stamp shows it, holds in no spelling: for an open
    // that creates it, without asking the host for the name first. Its
    // absenceStamp is the check just made. None when that is not known so;
    // then resolve answers. Only the stamp is asked.
    std::optional<ResolvedName> missingAsIndexed(std::string_view dosName, AbsenceCheck check) const;

    // See DirectoryIndex::changeEntries.
    int changeEntries(std::initializer_list<EntryEdit> edits, const std::function<int()>& hostCall) {
        return index_.changeEntries(edits, hostCall);
    }
    int changeEntries(std::span<const EntryEdit> edits, const std::function<int()>& hostCall) {
        return index_.changeEntries(edits, hostCall);
    }
    // Every entry of a host directory, from its index where that still
    // stands (while the door's lock is held, kept with the run's own
    // changes; else as last listed, unchanged since), else listed anew.
    HostResult<std::vector<DirEntry>> entriesOf(const std::string& hostDir) const {
        return index_.entries(hostDir, doorLockHeld_ ? AbsenceCheck::OwnChanges : AbsenceCheck::Listed);
    }
    // Drops the directory's index: for changes too many to follow one by one.
    void forgetDirectory(const std::string& hostDir) { index_.forget(hostDir); }
    // See DirectoryIndex::foldsCase.
    std::optional<bool> foldsCase(const std::string& hostDir, const std::string& existingName) const {
        return index_.foldsCase(hostDir, existingName, doorLockHeld_ ? AbsenceCheck::OwnChanges : AbsenceCheck::Listed);
    }
    std::optional<bool> knownToFoldCase(const std::string& hostDir) const { return index_.knownToFoldCase(hostDir); }

private:
    struct FormedName;
    FormedName formName(std::string_view dosName, bool allowWildcards) const;
    std::string rootOfDrive(char drive, std::string_view dosName) const;
    void startInWorkingDirectory(FormedName& formed) const;
    std::string findDirectory(const FormedName& formed, std::string_view dosName) const;
    FoundEntry lookUpUnderRoot(const FormedName& formed, const std::string& dir, const std::string& dosPart,
                               std::string_view dosName) const;
    ResolvedName findLeaf(std::string hostDir, const std::string& leaf, std::string_view dosName, AbsenceCheck check,
                          bool exactMissing) const;

    // The entry of hostDir that is the DOS part: the exact name if it exists,
    // else a case-insensitive match, else Missing under the part's own name.
    FoundEntry lookUp(const std::string& hostDir, const std::string& dosPart, std::string_view dosName,
                      AbsenceCheck check, bool exactMissing = false) const;

    FileSystem& fs_;
    mutable DirectoryIndex index_;
    mutable std::unordered_set<std::string> exactDirectories_;  // host paths of parts found by their full form
    // Hashes a DOS name as it is given, so a lookup needs no string of its own.
    struct GivenNameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    // The directory part of names given to exactName ("DATA\\"), formed once
    // every directory in it has been found under its own full form: a new
    // name in it costs only its leaf's full form.
    struct ExactDirectory {
        std::string fullForm;        // "C:\\BBS\\DATA", no trailing backslash
        std::size_t formedSize = 0;  // of fullForm, less the parts taken from the host working directory
        std::string hostDir;
    };
    using ExactPrefixes = std::unordered_map<std::string, ExactDirectory, GivenNameHash, std::equal_to<>>;
    mutable ExactPrefixes exactPrefixes_;
    const ExactDirectory* keepExactDirectory(std::string_view dosName, std::string_view prefix) const;
    // The names exactName formed last, each with the DOS name it was given:
    // a question names four files of its own and three of the board's, each
    // record file twice, so the board's are formed once a run. Looked
    // through most recently asked first; a new name takes the longest unasked.
    struct KeptExactName {
        std::string given;
        ResolvedName name;
        bool formed = false;
    };
    static constexpr std::size_t kKeptExactNames = 8;
    mutable std::array<KeptExactName, kKeptExactNames> keptExactNames_;
    mutable std::array<std::uint8_t, kKeptExactNames> recentFirst_{0, 1, 2, 3, 4, 5, 6, 7};
    const ResolvedName* askedAgain(std::size_t position) const;
    std::string hostWorkingDir_;
    char currentDrive_ = 'C';
    bool doorLockHeld_ = false;
    PathStyle style_;
    std::map<char, std::string> roots_;
};

}  // namespace kwz
