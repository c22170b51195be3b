#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/file_system.h"

namespace kwz {

// What a name found missing rests on, when no entry of any letter case
// matched it in the directory's index.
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

// An entry the run adds to or takes from a directory through the host. The
// names are the caller's, alive for the change they are given to: an open
// that makes a file copies no string to say so.
struct EntryEdit {
    std::string_view hostDir;
    std::string_view hostName;
    EntryKind kind = EntryKind::Missing;                     // Missing: the name goes; else it comes, as this kind
    const std::optional<DirectoryStamp>* checked = nullptr;  // a ResolvedName's absenceStamp, if any
};

// The entry that stands for a DOS name in a host directory.
struct FoundEntry {
    std::string hostName;  // the host's spelling; the DOS name's own when missing
    EntryKind kind = EntryKind::Missing;
    // The directory's stamp the absence was checked against, when taking it
    // was the last host call of the lookup.
    std::optional<DirectoryStamp> absenceStamp{};
};

// The entries of the host directories names are looked up in, each kept
// with the stamp taken right before its listing, so a directory is listed
// again only when its stamp shows a change. A case variant the index names
// is checked by stat before use; an absence is believed only while the
// stamp stays as it was (and, as AbsenceCheck says, only a listing's stamp
// for most answers). So another node's file is seen at the first lookup
// after its creation changed the stamp.
class DirectoryIndex {
public:
    explicit DirectoryIndex(FileSystem& fs);
    DirectoryIndex(const DirectoryIndex&) = delete;
    DirectoryIndex& operator=(const DirectoryIndex&) = delete;

    // For a DOS part (in its full form) whose own spelling a stat has just
    // found missing in hostDir: the entry that stands for it, the part's own
    // spelling if listed, else the smallest of its case variants, else
    // Missing under the part's own name. A refused listing is a RunError
    // naming dosName; the directory's index goes with it.
    FoundEntry lookUp(const std::string& hostDir, const std::string& dosPart, std::string_view dosName,
                      AbsenceCheck check);

    // For a DOS part (in its full form) that the index holds no spelling of
    // in hostDir, answered as `check` allows and with the directory's stamp
    // still as kept: that stamp, taken now. None whenever that is not so
    // (the directory not held, a spelling held, a changed stamp); then
    // lookUp must answer, and nothing has been asked but the stamp.
    std::optional<DirectoryStamp> absentInEverySpelling(const std::string& hostDir, const std::string& dosPart,
                                                        AbsenceCheck check);

    // Every entry of hostDir as the index holds it, where `check` lets it
    // answer with its stamp still as kept; else listed anew (and kept). A
    // refused listing is the host's error, and the directory's index goes.
    HostResult<std::vector<DirEntry>> entries(const std::string& hostDir, AbsenceCheck check);

    // Makes an entry change by `hostCall` (one host call; returns its errno)
    // and keeps the index of each directory it touches in step: the index is
    // checked against the stamp right before the call and stamped again
    // right after, so the run's own changes cost no listing. Only what
    // another process changes during that call (or within the clock tick
    // after it) could go unseen, and only by OwnChanges answers: a Listed
    // answer takes a listing after any change of the run's.
    int changeEntries(std::span<const EntryEdit> edits, const std::function<int()>& hostCall);
    int changeEntries(std::initializer_list<EntryEdit> edits, const std::function<int()>& hostCall) {
        return changeEntries(std::span<const EntryEdit>(edits.begin(), edits.size()), hostCall);
    }
    // Drops the directory's index: for changes too many to follow one by one.
    void forget(const std::string& hostDir);

    // Whether the host finds hostDir's names without regard to letter case
    // (NTFS, FAT, exFAT, a Samba share), so that two spellings there are
    // never two files: asked once per directory, by a stat of a spelling of
    // existingName (an entry there now) that the directory does not list.
    // None while the host cannot tell (nothing is kept then).
    std::optional<bool> foldsCase(const std::string& hostDir, const std::string& existingName, AbsenceCheck check);
    // foldsCase's answer for hostDir if it has been learned; nothing is asked.
    std::optional<bool> knownToFoldCase(const std::string& hostDir) const;

private:
    // Hash and equality of host names as DOS names: without regard to the case of a to z.
    // Both take any string, so an edit's name is looked up as it is given.
    struct DosNameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct DosNameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    struct HostDirHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view dir) const { return std::hash<std::string_view>{}(dir); }
    };
    // One directory's entries: the listing as the host gave it, searched
    // through, until the directory has been looked in often enough (as it is
    // for every file of a run that creates many) to be worth a map by name.
    struct Directory {
        std::vector<DirEntry> listing;
        std::unordered_multimap<std::string, EntryKind, DosNameHash, DosNameEqual> byName;
        bool mapped = false;  // the entries are in byName, no longer in listing
        int searches = 0;
        std::optional<DirectoryStamp> stamp;  // none: the host gives none, absences are never believed
        bool pristine = false;                // stamp taken, settled, right before the listing; nothing changed since

        // The entry that stands for the full form: itself, else the smallest of its case variants.
        std::optional<DirEntry> chosen(const std::string& fullForm);
        // Whether any entry is the full form in some case: chosen's question
        // without forming its answer, asked at every open.
        bool holdsAnySpelling(std::string_view fullForm);
        void countSearch();
        bool answersAbsence(AbsenceCheck check) const;
        void apply(const EntryEdit& edit);
        void mapByName();
        std::vector<DirEntry> all() const;
    };

    std::optional<FoundEntry> variantStillThere(const std::string& hostDir, const std::string& dosPart,
                                                const DirEntry& variant);
    FoundEntry listAndLookUp(const std::string& hostDir, const std::string& dosPart, std::string_view dosName,
                             const HostResult<DirectoryStamp>& stamp);
    // Lists hostDir into the index, under the stamp taken right before; none
    // (the index of hostDir gone) with the host's error when it is refused.
    Directory* listAnew(const std::string& hostDir, const HostResult<DirectoryStamp>& stamp, int& error);
    std::vector<std::string_view> directoriesStillCurrent(std::span<const EntryEdit> edits);
    void followChanges(const std::vector<std::string_view>& kept, std::span<const EntryEdit> edits);

    using Directories = std::unordered_map<std::string, Directory, HostDirHash, std::equal_to<>>;
    // The index of hostDir, none when not held.
    Directories::value_type* held(std::string_view hostDir);
    void drop(std::string_view hostDir);

    FileSystem& fs_;
    Directories directories_;  // by host directory
    // The directory found last, found again without hashing its path (an
    // open asks for the one the one before asked for); cleared whenever an
    // index goes, as it may be that one.
    Directories::value_type* lastFound_ = nullptr;
    std::unordered_map<std::string, bool> folding_;  // foldsCase's answers, kept when an index goes
};

}  // namespace kwz
