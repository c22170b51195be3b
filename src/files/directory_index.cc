/*
 * Keeps the listings of host directories in memory, so that DOS names, which ignore case, can be
 * matched without listing a directory each time. A directory's stamp, taken before its listing,
 * shows later whether the listing still holds; on any doubt the directory is listed again. Changes
 * the program makes itself go through changeEntries, which checks the index, makes the host call
 * and then puts the edits into the index. Whether a directory folds case is remembered apart from
 * the listings.
 */
#include "files/directory_index.h"

#include <algorithm>

#include "files/host_error_map.h"
#include "format/run_error.h"
#include "format/upper_case.h"

namespace kwz {

namespace {

// The operation named in the RunError when a directory cannot be listed.
constexpr const char* kOperation = "find";
// A few searches through a listing cost less than putting it by name; a
// listing that is searched more often than that is kept by name.
constexpr int kSearchesBeforeMapping = 3;

bool sameDosName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Most names met are spelt as asked: equal bytes need no capitals.
        if (a[i] != b[i] && toUpperAscii(a[i]) != toUpperAscii(b[i])) return false;
    }
    return true;
}

// A spelling of name that differs from it and from every listed entry, by
// the case of its letters: all turned, else one; none for a name without
// letters, or one whose spellings are all listed.
std::optional<std::string> unlistedSpelling(const std::string& name, const std::vector<DirEntry>& listed) {
    auto turned = [](char c) {
        if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
        return c;
    };
    auto unlisted = [&](const std::string& spelling) {
        // A name without letters turns into itself; the first test rejects it.
        return spelling != name && std::none_of(listed.begin(), listed.end(),
                                                [&](const DirEntry& entry) { return entry.name == spelling; });
    };
    std::string all = name;
    for (char& c : all) c = turned(c);
    if (unlisted(all)) return all;
    // With "Ab" and "aB" both listed, turning all letters of "Ab" gives "aB", which is taken;
    // turning only the first gives "ab", which is free.
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::string one = name;
        one[i] = turned(one[i]);
        if (unlisted(one)) return one;
    }
    return std::nullopt;
}

}  // namespace

DirectoryIndex::DirectoryIndex(FileSystem& fs) : fs_(fs) {}

// Letters are hashed as capitals because DosNameEqual ignores case: "a.dat" and "A.DAT" are equal
// keys and must have equal hashes.
std::size_t DirectoryIndex::DosNameHash::operator()(std::string_view name) const {
    std::size_t hash = 14695981039346656037ull;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(toUpperAscii(c))) * 1099511628211ull;
    return hash;
}

bool DirectoryIndex::DosNameEqual::operator()(std::string_view a, std::string_view b) const {
    return sameDosName(a, b);
}

// The names are moved out of the listing, which is then emptied: from here on byName alone holds
// the entries, and each method has to test mapped before it reads either.
void DirectoryIndex::Directory::mapByName() {
    if (mapped) return;
    for (auto& entry : listing) byName.emplace(std::move(entry.name), entry.kind);
    listing = {};
    mapped = true;
}

// The first three searches go through the listing; the fourth builds the map and already uses it.
void DirectoryIndex::Directory::countSearch() {
    if (!mapped && ++searches > kSearchesBeforeMapping) mapByName();
}

bool DirectoryIndex::Directory::holdsAnySpelling(std::string_view fullForm) {
    countSearch();
    if (mapped) return byName.find(fullForm) != byName.end();
    return std::any_of(listing.begin(), listing.end(),
                       [&](const DirEntry& entry) { return sameDosName(entry.name, fullForm); });
}

std::optional<DirEntry> DirectoryIndex::Directory::chosen(const std::string& fullForm) {
    countSearch();
    // The full form itself wins; else the smallest name, so every run
    // settles on the same one whatever order the host lists in.
    std::optional<DirEntry> best;
    // Asked for "A.DAT" with "a.dat" and "A.dat" listed, this settles on "A.dat", as capitals sort
    // before small letters. Had "A.DAT" been listed, it would win and nothing after it could
    // replace it.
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

// Without a stamp, absence cannot be answered from the index. OwnChanges accepts an index that has
// taken in the program's own edits; any other check needs one untouched since a listing with a
// settled stamp.
bool DirectoryIndex::Directory::answersAbsence(AbsenceCheck check) const {
    return stamp && (check == AbsenceCheck::OwnChanges || pristine);
}

// Puts one edit into the index: the kind Missing removes the entry, any other kind adds it or
// updates its kind. The entry is matched by its exact spelling, as two names that differ only in
// case may stand side by side.
void DirectoryIndex::Directory::apply(const EntryEdit& edit) {
    if (mapped) {
        // The map finds all spellings of the name; the search within them picks the exact one.
        auto [first, last] = byName.equal_range(edit.hostName);
        auto same = std::find_if(first, last, [&](const auto& entry) { return entry.first == edit.hostName; });
        if (same == last) {
            if (edit.kind != EntryKind::Missing) byName.emplace(std::string(edit.hostName), edit.kind);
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
        if (edit.kind != EntryKind::Missing) listing.push_back({std::string(edit.hostName), edit.kind});
    } else if (edit.kind != EntryKind::Missing) {
        same->kind = edit.kind;
    } else {
        listing.erase(same);
    }
}

// Finds the host's spelling of a DOS name. A hit in the index is confirmed by a stat, a miss by
// comparing stamps, and whatever cannot be confirmed leads to a new listing. A missing entry comes
// back under the spelling asked for; only a directory that cannot be listed throws.
FoundEntry DirectoryIndex::lookUp(const std::string& hostDir, const std::string& dosPart, std::string_view dosName,
                                  AbsenceCheck check) {
    auto* entry = held(hostDir);
    if (!entry) return listAndLookUp(hostDir, dosPart, dosName, fs_.directoryStamp(hostDir));
    Directory& directory = entry->second;
    if (auto known = directory.chosen(dosPart)) {
        if (auto variant = variantStillThere(hostDir, dosPart, *known)) return *variant;
        return listAndLookUp(hostDir, dosPart, dosName, fs_.directoryStamp(hostDir));
    }
    if (!directory.answersAbsence(check)) {
        return listAndLookUp(hostDir, dosPart, dosName, fs_.directoryStamp(hostDir));
    }
    auto stamp = fs_.directoryStamp(hostDir);
    if (stamp.ok() && stamp.value.sameAs(*directory.stamp)) {
        // The stamp goes out with the answer: an edit that carries it in checked spares
        // directoriesStillCurrent a second look at the directory.
        return {dosPart, EntryKind::Missing, std::move(stamp.value)};
    }
    // The stamp just taken is passed on, as it already precedes the new listing.
    return listAndLookUp(hostDir, dosPart, dosName, stamp);
}

// None does not mean that the name exists, only that the index cannot prove it absent. Nothing is
// listed here; the caller has to look it up another way.
std::optional<DirectoryStamp> DirectoryIndex::absentInEverySpelling(const std::string& hostDir,
                                                                    const std::string& dosPart, AbsenceCheck check) {
    auto* entry = held(hostDir);
    if (!entry) return std::nullopt;
    Directory& directory = entry->second;
    if (!directory.answersAbsence(check) || directory.holdsAnySpelling(dosPart)) return std::nullopt;
    auto stamp = fs_.directoryStamp(hostDir);
    if (!stamp.ok() || !stamp.value.sameAs(*directory.stamp)) return std::nullopt;
    return std::move(stamp.value);
}

std::optional<FoundEntry> DirectoryIndex::variantStillThere(const std::string& hostDir, const std::string& dosPart,
                                                            const DirEntry& variant) {
    // A stat says whether it is still there, whatever the stamp: the index
    // only names it. Gone, it may have a successor of another case; the
    // part's own spelling the caller found missing.
    if (variant.name == dosPart) return std::nullopt;
    auto status = fs_.stat(joinHostPath(hostDir, variant.name, fs_.pathStyle()));
    if (!status.ok() || status.value == EntryKind::Missing) return std::nullopt;
    return FoundEntry{variant.name, status.value};
}

// Replaces whatever index the directory had. On failure the old index is dropped as well, error is
// set and null comes back.
DirectoryIndex::Directory* DirectoryIndex::listAnew(const std::string& hostDir, const HostResult<DirectoryStamp>& stamp,
                                                    int& error) {
    // The stamp was taken before the listing: a change the listing missed
    // changes the stamp, unless the times had not settled when it was taken.
    auto listing = fs_.list(hostDir);
    if (!listing.ok()) {
        drop(hostDir);
        error = listing.error;
        return nullptr;
    }
    // A fresh Directory also resets the search count and the map.
    Directory& directory = directories_[hostDir] = Directory{};
    directory.listing = std::move(listing.value);
    // Without a stamp the listing can still name entries, but it cannot answer that one is absent.
    if (stamp.ok()) {
        directory.stamp = stamp.value;
        directory.pristine = stamp.value.settled;
    }
    return &directory;
}

// Unlike entries(), which hands back the error, this turns a failed listing into a RunError that
// carries the DOS name and the host directory.
FoundEntry DirectoryIndex::listAndLookUp(const std::string& hostDir, const std::string& dosPart,
                                         std::string_view dosName, const HostResult<DirectoryStamp>& stamp) {
    int error = 0;
    Directory* directory = listAnew(hostDir, stamp, error);
    if (!directory) {
        throw RunError(codeForHostError(error, HostStep::Lookup), kOperation, std::string(dosName), hostDir,
                       fs_.errorText(error));
    }
    auto match = directory->chosen(dosPart);
    if (!match) return {dosPart, EntryKind::Missing};
    return {std::move(match->name), match->kind};
}

std::vector<DirEntry> DirectoryIndex::Directory::all() const {
    if (!mapped) return listing;
    std::vector<DirEntry> entries;
    entries.reserve(byName.size());
    for (const auto& [name, kind] : byName) entries.push_back({name, kind});
    return entries;
}

// Here the stamp is taken first because it serves twice: to check the index held, and to mark the
// new listing if that check fails.
HostResult<std::vector<DirEntry>> DirectoryIndex::entries(const std::string& hostDir, AbsenceCheck check) {
    auto stamp = fs_.directoryStamp(hostDir);
    auto* entry = held(hostDir);
    if (entry && entry->second.answersAbsence(check) && stamp.ok() && stamp.value.sameAs(*entry->second.stamp)) {
        return {entry->second.all(), 0};
    }
    int error = 0;
    Directory* directory = listAnew(hostDir, stamp, error);
    if (!directory) return {{}, error};
    return {directory->all(), 0};
}

// Wraps a host call that changes directory entries. The order is essential: the indexes are
// compared with the disk before the call, since afterwards the program's own change would look
// like a foreign one. A call that fails or throws leaves the outcome unknown, so those indexes are
// dropped; only on 0 are the edits taken in.
int DirectoryIndex::changeEntries(std::span<const EntryEdit> edits, const std::function<int()>& hostCall) {
    const std::vector<std::string_view> kept = directoriesStillCurrent(edits);
    auto dropKept = [&] {
        for (std::string_view dir : kept) drop(dir);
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
    followChanges(kept, edits);
    return 0;
}

// The directories of the edits whose index still matches the directory
// right before the change; any other index is dropped.
std::vector<std::string_view> DirectoryIndex::directoriesStillCurrent(std::span<const EntryEdit> edits) {
    std::vector<std::string_view> kept;
    for (const auto& edit : edits) {
        // Several edits may name the same directory; one check is enough for all of them.
        if (std::find(kept.begin(), kept.end(), edit.hostDir) != kept.end()) continue;
        auto* entry = held(edit.hostDir);
        // A directory not indexed has nothing to keep; its next lookup lists it.
        if (!entry) continue;
        const std::optional<DirectoryStamp>& stamp = entry->second.stamp;
        // A lookup whose last host call checked this very stamp needs no second look.
        const bool checked =
            edit.checked != nullptr && edit.checked->has_value() && stamp && (*edit.checked)->sameAs(*stamp);
        // An index without a stamp is kept unchecked, as there is nothing to compare and it does
        // not vouch for absence anyway.
        if (stamp && !checked) {
            auto now = fs_.directoryStamp(entry->first);
            if (!now.ok() || !now.value.sameAs(*stamp)) {
                drop(edit.hostDir);
                continue;
            }
        }
        kept.push_back(edit.hostDir);
    }
    return kept;
}

// Stamps each kept index again and puts the edits into it.
void DirectoryIndex::followChanges(const std::vector<std::string_view>& kept, std::span<const EntryEdit> edits) {
    for (std::string_view dir : kept) {
        auto* entry = held(dir);
        Directory& directory = entry->second;
        if (directory.stamp) {
            // The program's own change has altered the directory, so the old stamp would no longer
            // match; the new one makes the edited index valid again.
            auto stamp = fs_.directoryStamp(entry->first);
            if (!stamp.ok()) {
                drop(dir);
                continue;
            }
            directory.stamp = std::move(stamp.value);
            // A foreign change between the check and this new stamp would be covered by it and go
            // unseen, so the index now serves only lookups that ask for OwnChanges.
            directory.pristine = false;
        }
        // Many edits at once (a pattern's removals) are worth the map by name.
        if (edits.size() > static_cast<std::size_t>(kSearchesBeforeMapping)) directory.mapByName();
        for (const auto& edit : edits) {
            // The edits may span directories, as in a move from one to another; each index takes
            // only its own.
            if (edit.hostDir == dir) directory.apply(edit);
        }
    }
}

void DirectoryIndex::forget(const std::string& hostDir) { drop(hostDir); }

// The directory found last is tried first, which spares a search when calls stay in one directory.
DirectoryIndex::Directories::value_type* DirectoryIndex::held(std::string_view hostDir) {
    if (lastFound_ && lastFound_->first == hostDir) return lastFound_;
    auto found = directories_.find(hostDir);
    if (found == directories_.end()) return nullptr;
    lastFound_ = &*found;
    return lastFound_;
}

void DirectoryIndex::drop(std::string_view hostDir) {
    // The remembered pointer may be to the very element erased below, so it is cleared first.
    lastFound_ = nullptr;
    if (auto found = directories_.find(hostDir); found != directories_.end()) directories_.erase(found);
}

// Answers only from what foldsCase() has found out and makes no host call.
std::optional<bool> DirectoryIndex::knownToFoldCase(const std::string& hostDir) const {
    if (auto known = folding_.find(hostDir); known != folding_.end()) return known->second;
    return std::nullopt;
}

// Tests the host with a spelling that is not listed: if "KWZ.DAT" exists and a stat of "kwz.dat"
// finds something, the directory folds case. The spelling must be unlisted, or the stat might find
// another file. None means that the test could not decide; that is not remembered, so a later call
// tries again.
std::optional<bool> DirectoryIndex::foldsCase(const std::string& hostDir, const std::string& existingName,
                                              AbsenceCheck check) {
    if (auto known = folding_.find(hostDir); known != folding_.end()) return known->second;
    auto listed = entries(hostDir, check);
    if (!listed.ok()) return std::nullopt;
    auto probe = unlistedSpelling(existingName, listed.value);
    if (!probe) return std::nullopt;
    auto found = fs_.stat(joinHostPath(hostDir, *probe, fs_.pathStyle()));
    if (!found.ok()) return std::nullopt;
    if (found.value == EntryKind::Missing) {
        // Gone under its own spelling too, it proves nothing.
        auto still = fs_.stat(joinHostPath(hostDir, existingName, fs_.pathStyle()));
        if (!still.ok() || still.value == EntryKind::Missing) return std::nullopt;
    }
    // A definite answer is kept even when the directory's listing is dropped or renewed.
    return folding_[hostDir] = found.value != EntryKind::Missing;
}

}  // namespace kwz
