#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// What a name found missing rests on, when no entry of any letter case
// matched it in the directory's index (see DriveMap).
enum class AbsenceCheck {
    // A listing whose stamp still matches, taken by this process when the
    // directory's times had settled, with no change since, the run's own
    // included. For every answer that rests on the name being free: probes,
    // opens for reading, deletes, the targets of renames, replaces and links.
    Listed,
    // Also an index the run has kept up to date with its own changes and
    // stamped right after the latest. Only for an open that creates the file
    // when it is missing: what another process changed during one of those
    // changes, or within the same tick of the host's clock after it, goes
    // unseen, and at worst the file is made under its full-form name beside
    // a case variant. The run makes its files while it holds the door's
    // lock, when no node changes these directories.
    OwnChanges,
};

// An entry the run adds to or takes from a directory through the host.
struct EntryEdit {
    std::string hostDir;
    std::string hostName;
    EntryKind kind = EntryKind::Missing;                     // Missing: the name goes; else it comes, as this kind
    const std::optional<DirectoryStamp>* checked = nullptr;  // a ResolvedName's absenceStamp, if any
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
// directory's index answers: its entries as a listing found them, kept with
// the stamp taken before that listing. A case variant it names is checked by
// stat before use; an absence is believed only while the stamp stays as it
// was (and, as AbsenceCheck says, only a listing's stamp for most answers).
// Otherwise the directory is listed again, so another node's file is seen at
// the first lookup after its creation changed the stamp.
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
    ResolvedName resolve(std::string_view dosName, bool allowWildcards = false,
                         AbsenceCheck check = AbsenceCheck::Listed) const;
    // The name as resolve would find it if its leaf exists under the full
    // form, formed without asking the host: every directory part has been
    // found before under its own full form (resolve picks that one while it
    // exists). For an open that tries it and so proves it; none when a part
    // was not found so, or the name has no full form (resolve says why).
    std::optional<ResolvedName> exactName(std::string_view dosName) const;

    // Makes an entry change by `hostCall` (one host call; returns its errno)
    // and keeps the index of each directory it touches in step: the index is
    // checked against the stamp right before the call and stamped again
    // right after, so the run's own changes cost no listing. Only what
    // another process changes during that call (or within the clock tick
    // after it) could go unseen, and only by OwnChanges answers: a Listed
    // answer takes a listing after any change of the run's.
    int changeEntries(std::initializer_list<EntryEdit> edits, const std::function<int()>& hostCall);
    // Drops the directory's index: for changes too many to follow one by one.
    void forgetDirectory(const std::string& hostDir);

private:
    struct FormedName;
    FormedName formName(std::string_view dosName, bool allowWildcards) const;
    struct Found {
        std::string hostName;
        EntryKind kind = EntryKind::Missing;
        std::optional<DirectoryStamp> absenceStamp{};
    };
    // Hash and equality of host names as DOS names: without regard to the case of a to z.
    struct DosNameHash {
        std::size_t operator()(const std::string& name) const;
    };
    struct DosNameEqual {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    // One directory's entries: the listing as the host gave it, searched
    // through, until the directory has been looked in often enough (as it is
    // for every file of a run that creates many) to be worth a map by name.
    struct DirIndex {
        std::vector<DirEntry> listing;
        std::unordered_multimap<std::string, EntryKind, DosNameHash, DosNameEqual> byName;
        bool mapped = false;  // the entries are in byName, no longer in listing
        int searches = 0;
        std::optional<DirectoryStamp> stamp;  // none: the host gives none, absences are never believed
        bool pristine = false;                // stamp taken, settled, right before the listing; nothing changed since

        // The entry that stands for the full form: itself, else the smallest of its case variants.
        std::optional<DirEntry> chosen(const std::string& fullForm);
        void apply(const EntryEdit& edit);
    };

    // The entry of hostDir that is the DOS part: the exact name if it exists,
    // else a case-insensitive match, else Missing under the part's own name.
    Found lookUp(const std::string& hostDir, const std::string& dosPart, std::string_view dosName,
                 AbsenceCheck check) const;
    Found listAndLookUp(const std::string& hostDir, const std::string& dosPart, std::string_view dosName,
                        const HostResult<DirectoryStamp>& stamp) const;

    FileSystem& fs_;
    mutable std::unordered_map<std::string, DirIndex> indexes_;  // by host directory
    mutable std::unordered_set<std::string> exactDirectories_;   // host paths of parts found by their full form
    std::string hostWorkingDir_;
    char currentDrive_ = 'C';
    bool doorLockHeld_ = false;
    PathStyle style_;
    std::map<char, std::string> roots_;
};

}  // namespace kwz
