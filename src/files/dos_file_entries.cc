// Deleting, renaming and linking directory entries.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "files/dos_files.h"
#include "files/dos_name.h"
#include "files/dos_pattern.h"
#include "files/host_error_map.h"
#include "files/trap_guard.h"
#include "format/error_codes.h"
#include "format/run_error.h"

namespace kwz {

namespace {

std::string both(const std::string& from, const std::string& to) { return from + " -> " + to; }

// Names a second spelling may be kept aside under: .OLD, .OLD2, ... after it.
constexpr int kMostAsideNames = 99;

[[noreturn]] void failBetween(int code, const char* operation, const ResolvedName& from, const ResolvedName& to,
                              std::string why) {
    // Both names go into each field, so the message reads like "C:\A.TXT -> C:\B.TXT" for the DOS
    // names and likewise for the host paths.
    throw RunError(code, operation, both(from.fullForm, to.fullForm), both(from.hostPath, to.hostPath), std::move(why));
}

[[noreturn]] void failHostBetween(const FileSystem& fs, int error, HostStep step, const char* operation,
                                  const ResolvedName& from, const ResolvedName& to) {
    failBetween(codeForHostError(error, step), operation, from, to, fs.errorText(error));
}

void requireExistingFile(const char* operation, const ResolvedName& name) {
    // A missing name and a name that is a directory or other special entry get different codes, so
    // the caller can tell absence from misuse.
    if (name.kind == EntryKind::Missing) {
        throw RunError(code::kFileNotFound, operation, name.fullForm, name.hostPath, "no such file");
    }
    if (name.kind != EntryKind::File) {
        throw RunError(code::kPathAccessError, operation, name.fullForm, name.hostPath, "not an ordinary file");
    }
}

void requireSameDrive(const char* operation, const ResolvedName& from, const ResolvedName& to) {
    // The full form begins with the drive letter: C:\A.TXT and C:\SUB\A.TXT pass, C:\A.TXT and
    // D:\A.TXT do not. The letters decide, even if both drives lie on one host disk.
    if (from.fullForm[0] != to.fullForm[0]) {
        failBetween(code::kRenameAcrossDisks, operation, from, to, "the names are on different drives");
    }
}

// The host files a pattern names: ordinary files whose names are 8.3 names
// (so neither hidden dot files nor long names) matching it, by their host
// names; the directory's index answers where it still stands.
std::vector<std::string> filesMatching(const DriveMap& drives, const FileSystem& fs, const ResolvedName& pattern) {
    auto listing = drives.entriesOf(pattern.hostDir);
    if (!listing.ok()) {
        if (listing.error == ENOENT || listing.error == ENOTDIR) return {};
        throw RunError(codeForHostError(listing.error, HostStep::Lookup), "delete", pattern.fullForm, pattern.hostDir,
                       fs.errorText(listing.error));
    }
    // A host entry's DOS name is its capitals, so most entries are told
    // apart by the pattern before their name is checked.
    const DosPattern wanted(pattern.hostName);
    std::vector<std::string> matches;
    for (auto& entry : listing.value) {
        if (entry.kind != EntryKind::File || !wanted.matches(toDosUpper(entry.name))) continue;
        if (dosNameOfHostEntry(entry.name)) matches.push_back(std::move(entry.name));
    }
    return matches;
}

// A file server may still hold a file closed a moment ago and refuse to
// remove it (Samba answers EBUSY): there, and only there, the removal is
// made again for a short while.
constexpr auto kBusyShareRetryEvery = std::chrono::milliseconds(100);
constexpr int kBusyShareRetries = 20;  // two seconds in all

}  // namespace

int DosFiles::waitingForAShare(const char* done, const std::string& hostDir, const std::string& hostPath,
                               const std::function<int()>& change) {
    int error = change();
    if (error != EBUSY) return error;
    const auto local = fs_.localDisk(hostDir);
    if (!local.ok() || local.value) return error;
    int tries = 0;
    for (; error == EBUSY && tries < kBusyShareRetries; ++tries) {
        std::this_thread::sleep_for(kBusyShareRetryEvery);
        error = change();
    }
    if (warn_) {
        const auto waited =
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(tries * kBusyShareRetryEvery).count());
        warn_("busy-on-file-server", hostPath + " was busy on the file server" +
                                         (error == 0 ? "; " + std::string(done) + " after " + waited + " ms"
                                                     : " for " + waited + " ms: not " + done));
    }
    return error;
}

void DosFiles::deleteFile(std::string_view path) {
    (void)deleteFileIfPresent(path);  // a file that is not there is the trap's, which raised the flag
}

bool DosFiles::deleteFileIfPresent(std::string_view path) {
    return throughTrap(trap_, [&] {
        ResolvedName name;
        try {
            name = drives_.resolve(path, true);
        } catch (const RunError& error) {
            // A directory that is not there holds no file to delete.
            int code = error.code() == code::kPathNotFound ? code::kFileNotFound : error.code();
            throw RunError(code, "delete", error.dosName(), error.hostPath(), error.hostText())
                .withAdvice(error.advice());
        }
        std::vector<std::string> victims;  // host names in name.hostDir
        if (name.hasWildcards) {
            victims = filesMatching(drives_, fs_, name);
        } else if (name.kind == EntryKind::File) {
            victims.push_back(name.hostName);
        }
        if (victims.empty())
            throw RunError(code::kFileNotFound, "delete", name.fullForm, name.hostPath, "no such file");
        // Refuse before removing anything, so a refused delete changes nothing.
        // A pattern may name a thousand files while hardly a channel is open.
        const auto bound = everBound();
        const bool anyOpen = std::any_of(bound.begin(), bound.end(), [](const auto& file) { return file != nullptr; });
        for (const auto& victim : victims) {
            if (!anyOpen) break;
            const std::string victimPath = joinHostPath(name.hostDir, victim, fs_.pathStyle());
            if (isOpenOnHost(victimPath)) {
                throw RunError(code::kFileAlreadyOpen, "delete", name.fullForm, victimPath,
                               "the file is open on a channel");
            }
        }
        std::vector<EntryEdit> edits;
        edits.reserve(victims.size());
        for (const auto& victim : victims) edits.push_back({name.hostDir, victim, EntryKind::Missing});
        // A pattern's removals are followed as one change: one stamp before
        // the first and one after the last keep the index in step.
        std::size_t failedAt = 0;
        const int error = drives_.changeEntries(edits, [&] {
            for (; failedAt < victims.size(); ++failedAt) {
                const std::string victim = joinHostPath(name.hostDir, victims[failedAt], fs_.pathStyle());
                if (int failed = waitingForAShare("removed", name.hostDir, victim, [&] { return fs_.remove(victim); }))
                    return failed;
            }
            return 0;
        });
        if (error) {
            throw RunError(codeForHostError(error, HostStep::Delete), "delete", name.fullForm,
                           joinHostPath(name.hostDir, victims[failedAt], fs_.pathStyle()), fs_.errorText(error));
        }
        return true;
    });
}

std::vector<std::string> DosFiles::findFiles(std::string_view pattern) {
    return throughTrap(trap_, [&] {
        std::vector<std::string> names;
        ResolvedName name;
        try {
            name = drives_.resolve(pattern, true);
        } catch (const RunError& error) {
            // A directory that does not exist simply has no files; other errors still go to the
            // trap.
            if (error.code() == code::kPathNotFound) return names;
            throw;
        }
        for (const auto& host : filesMatching(drives_, fs_, name)) {
            if (auto leaf = dosNameOfHostEntry(host)) names.push_back(*leaf);
        }
        // unique drops only neighbours, so the sort has to come first. Host files that share a DOS
        // name are then listed once, and the order does not depend on the host.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    });
}

std::map<std::string, std::string> DosFiles::findFilesOnHost(std::string_view pattern) {
    return throughTrap(trap_, [&] {
        std::map<std::string, std::string> found;
        ResolvedName name;
        try {
            name = drives_.resolve(pattern, true);
        } catch (const RunError& error) {
            if (error.code() == code::kPathNotFound) return found;
            throw;
        }
        auto hosts = filesMatching(drives_, fs_, name);
        std::sort(hosts.begin(), hosts.end());
        for (const auto& host : hosts) {
            if (auto leaf = dosNameOfHostEntry(host))
                found.try_emplace(*leaf, joinHostPath(name.hostDir, host, fs_.pathStyle()));
        }
        return found;
    });
}

std::vector<std::string> DosFiles::caseDuplicates(std::string_view directoryPrefix) {
    return throughTrap(trap_, [&] {
        std::vector<std::string> duplicated;
        ResolvedName name;
        try {
            // The pattern is appended as it stands, so the prefix must end in a separator:
            // "C:\DATA\" searches that directory, while "C:\DATA" would become "C:\DATA*.*" and
            // search the root.
            name = drives_.resolve(std::string(directoryPrefix) + "*.*", true);
        } catch (const RunError& error) {
            if (error.code() == code::kPathNotFound) return duplicated;
            throw;
        }
        std::vector<std::string> leaves;
        // Upper case makes variants equal: "a.txt" and "A.txt" both become "A.TXT" and end up side
        // by side after the sort.
        for (const auto& host : filesMatching(drives_, fs_, name)) leaves.push_back(toDosUpper(host));
        std::sort(leaves.begin(), leaves.end());
        // Starting at 1 gives each name a predecessor, and lists of none or one skip the loop. For
        // A, A, A, B the second A is recorded, the third is held back because A is already last in
        // the result, and B matches nothing.
        for (std::size_t i = 1; i < leaves.size(); ++i) {
            if (leaves[i] == leaves[i - 1] && (duplicated.empty() || duplicated.back() != leaves[i])) {
                duplicated.push_back(leaves[i]);
            }
        }
        return duplicated;
    });
}

namespace {

// Both facts name one file: equal identity, as far as the host gives one.
bool sameFile(const HostResult<FileFacts>& a, const HostResult<FileFacts>& b) {
    return a.ok() && b.ok() && a.value.kind != EntryKind::Missing && a.value.inode != 0 &&
           a.value.device == b.value.device && a.value.inode == b.value.inode;
}

}  // namespace

// A listing may show a name in another spelling than the one the lookup
// found, and still be that very file: on a directory that folds case (the
// lookup's stat of the full form reached it), or as a second hard link.
// Only the spellings that are files of their own are returned.
std::vector<std::string> DosFiles::otherFilesSpelledAs(const ResolvedName& name, const char* operation) {
    auto listing = drives_.entriesOf(name.hostDir);
    if (!listing.ok()) {
        throw RunError(codeForHostError(listing.error, HostStep::Lookup), operation, name.fullForm, name.hostDir,
                       fs_.errorText(listing.error));
    }
    const std::string spelled = toDosUpper(name.hostName);
    std::vector<std::string> others;
    for (auto& entry : listing.value) {
        if (entry.kind == EntryKind::File && entry.name != name.hostName && toDosUpper(entry.name) == spelled)
            others.push_back(std::move(entry.name));
    }
    if (others.empty()) return others;
    // A host that cannot tell is taken to fold: a file kept by mistake is
    // found again next night, one removed by mistake is lost.
    if (drives_.foldsCase(name.hostDir, name.hostName).value_or(true)) return {};
    const auto kept = fs_.inspect(name.hostPath);
    std::erase_if(others, [&](const std::string& other) {
        return sameFile(kept, fs_.inspect(joinHostPath(name.hostDir, other, fs_.pathStyle())));
    });
    return others;
}

std::vector<ResolvedName> DosFiles::otherSpellings(std::string_view path) {
    return throughTrap(trap_, [&] {
        std::vector<ResolvedName> spellings;
        const ResolvedName name = resolveFor("find", path);
        if (name.kind == EntryKind::Missing) return spellings;
        for (auto& other : otherFilesSpelledAs(name, "find")) {
            ResolvedName spelling;
            spelling.fullForm = name.fullForm;
            spelling.hostDir = name.hostDir;
            spelling.hostName = std::move(other);
            spelling.hostPath = joinHostPath(name.hostDir, spelling.hostName, fs_.pathStyle());
            spelling.kind = EntryKind::File;
            spellings.push_back(std::move(spelling));
        }
        return spellings;
    });
}

bool DosFiles::deleteSpellingIfPresent(const ResolvedName& spelling) {
    return throughTrap(trap_, [&] {
        if (isOpenOnHost(spelling.hostPath)) {
            throw RunError(code::kFileAlreadyOpen, "delete", spelling.fullForm, spelling.hostPath,
                           "the file is open on a channel");
        }
        const int error = drives_.changeEntries({{spelling.hostDir, spelling.hostName, EntryKind::Missing}},
                                                [&] { return fs_.remove(spelling.hostPath); });
        if (error) {
            throw RunError(codeForHostError(error, HostStep::Delete), "delete", spelling.fullForm, spelling.hostPath,
                           fs_.errorText(error));
        }
        return true;
    });
}

std::string DosFiles::keepSpellingAside(const ResolvedName& spelling) {
    return throughTrap(trap_, [&] {
        if (isOpenOnHost(spelling.hostPath)) {
            throw RunError(code::kFileAlreadyOpen, "rename", spelling.fullForm, spelling.hostPath,
                           "the file is open on a channel");
        }
        for (int tried = 1; tried <= kMostAsideNames; ++tried) {
            const std::string asideName = spelling.hostName + ".OLD" + (tried == 1 ? "" : std::to_string(tried));
            const std::string aside = joinHostPath(spelling.hostDir, asideName, fs_.pathStyle());
            const int error = drives_.changeEntries({{spelling.hostDir, spelling.hostName, EntryKind::Missing},
                                                     {spelling.hostDir, asideName, spelling.kind}},
                                                    [&] { return fs_.rename(spelling.hostPath, aside); });
            if (error == 0) return aside;
            if (error == EEXIST) continue;
            throw RunError(codeForHostError(error, HostStep::Rename), "rename", spelling.fullForm,
                           spelling.hostPath + " -> " + aside, fs_.errorText(error));
        }
        throw RunError(code::kFileAlreadyExists, "rename", spelling.fullForm, spelling.hostPath,
                       "every name it could be kept aside under is taken (" + spelling.hostName + ".OLD to .OLD" +
                           std::to_string(kMostAsideNames) + ")");
    });
}

void DosFiles::renameFile(std::string_view oldPath, std::string_view newPath) {
    (void)renameFileIfPresent(oldPath, newPath);  // a missing oldPath is the trap's, which raised the flag
}

bool DosFiles::renameFileIfPresent(std::string_view oldPath, std::string_view newPath) {
    return throughTrap(trap_, [&] {
        ResolvedName from = resolveFor("rename", oldPath);
        ResolvedName to = resolveFor("rename", newPath);
        if (from.kind == EntryKind::Missing) {
            throw RunError(code::kFileNotFound, "rename", from.fullForm, from.hostPath, "no such file");
        }
        if (isOpenOnHost(from.hostPath) || isOpenOnHost(to.hostPath)) {
            failBetween(code::kFileAlreadyOpen, "rename", from, to, "the file is open on a channel");
        }
        requireSameDrive("rename", from, to);
        // Never replace silently: the host's rename refuses too, this only says it earlier.
        if (to.kind != EntryKind::Missing)
            failBetween(code::kFileAlreadyExists, "rename", from, to, "the new name exists");
        int error = drives_.changeEntries(
            {{from.hostDir, from.hostName, EntryKind::Missing}, {to.hostDir, to.hostName, from.kind}}, [&] {
                return waitingForAShare("renamed", from.hostDir, from.hostPath,
                                        [&] { return fs_.rename(from.hostPath, to.hostPath); });
            });
        if (error) {
            failHostBetween(fs_, error, HostStep::Rename, "rename", from, to);
        }
        return true;
    });
}

void DosFiles::replaceFile(std::string_view oldPath, std::string_view newPath) {
    throughTrap(trap_, [&] {
        ResolvedName from = resolveFor("replace", oldPath);
        ResolvedName to = resolveFor("replace", newPath);
        requireExistingFile("replace", from);
        if (to.kind != EntryKind::Missing && to.kind != EntryKind::File) {
            throw RunError(code::kPathAccessError, "replace", to.fullForm, to.hostPath, "not an ordinary file");
        }
        if (isOpenOnHost(from.hostPath) || isOpenOnHost(to.hostPath)) {
            failBetween(code::kFileAlreadyOpen, "replace", from, to, "the file is open on a channel");
        }
        requireSameDrive("replace", from, to);
        // Where both names are links to one file the host leaves both, so
        // what a replace did to the entries is for the next listing to say.
        if (to.kind == EntryKind::File) keepOwnership(from, to);
        drives_.forgetDirectory(from.hostDir);
        drives_.forgetDirectory(to.hostDir);
        if (int error = waitingForAShare("put in place", from.hostDir, from.hostPath,
                                         [&] { return fs_.replace(from.hostPath, to.hostPath); })) {
            failHostBetween(fs_, error, HostStep::Replace, "replace", from, to);
        }
    });
}

// The door on other nodes may run as another user or group: a file put in
// place of one of its own must not lock it out. Best effort; never fatal.
void DosFiles::keepOwnership(const ResolvedName& from, const ResolvedName& to) {
    const int error = fs_.copyOwnership(to.hostPath, from.hostPath);
    if (error == 0 || error == ENOTSUP || !warn_) return;
    if (error == EPERM) {
        warn_("owner-not-kept", to.fullForm + " (" + to.hostPath + ") keeps its mode, but not its owner and group (" +
                                    fs_.errorText(error) + "): the door may need them set again");
        return;
    }
    warn_("mode-not-kept",
          to.fullForm + " (" + to.hostPath + ") may not keep its mode, owner and group (" + fs_.errorText(error) + ")");
}

void DosFiles::linkFile(std::string_view existingPath, std::string_view newPath) {
    throughTrap(trap_, [&] {
        ResolvedName from = resolveFor("link", existingPath);
        ResolvedName to = resolveFor("link", newPath);
        // Unlike a rename, a link does not ask whether the file is open, because the existing name
        // stays where it is.
        requireExistingFile("link", from);
        if (to.kind != EntryKind::Missing)
            failBetween(code::kFileAlreadyExists, "link", from, to, "the new name exists");
        requireSameDrive("link", from, to);
        // Only the new name's directory gains an entry, so a single edit is enough; the source's
        // directory is unchanged unless it is the same one.
        int error = drives_.changeEntries({{to.hostDir, to.hostName, from.kind}},
                                          [&] { return fs_.link(from.hostPath, to.hostPath); });
        if (error) failHostBetween(fs_, error, HostStep::Link, "link", from, to);
    });
}

void DosFiles::syncDirectoryOf(std::string_view path) {
    throughTrap(trap_, [&] {
        // Only the directory is wanted: whether the file is there does not matter.
        ResolvedName name = resolveFor("sync", path, false, AbsenceCheck::OwnChanges);
        // A created, renamed or removed name can be lost in a crash until its directory is synced,
        // even when the file's own bytes are on the disk. The error gives the DOS name asked for
        // but the host path of the directory, which is what failed.
        if (int error = fs_.syncDirectory(name.hostDir)) {
            throw RunError(codeForHostError(error, HostStep::SyncDirectory), "sync", name.fullForm, name.hostDir,
                           fs_.errorText(error));
        }
    });
}

}  // namespace kwz
