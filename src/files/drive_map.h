#pragma once

#include <map>
#include <unordered_map>
#include <string>
#include <string_view>

#include "files/file_system.h"

namespace kwz {

// A DOS name put into its full form and found on the host.
struct ResolvedName {
    std::string fullForm;   // "C:\BBS\DATA\KWZVANSR.123" (capitals, 8.3)
    std::string hostDir;    // host directory that holds the entry, no trailing '/' (the host root is "/")
    std::string hostName;   // entry name on the host: the existing one (case-insensitive match) or the full-form leaf
    std::string hostPath;   // hostDir + "/" + hostName
    bool hasWildcards = false;
    EntryKind kind = EntryKind::Missing;  // what hostPath is on the host (Missing for a pattern)
};

// dir + "/" + name, without doubling the slash of the host root.
std::string joinHostPath(const std::string& dir, const std::string& name);

// Maps DOS drives onto host directories. By default the current drive is C:
// with the host root as its root; a name with no drive and no leading
// backslash is relative to the host working directory as it stands.
// Each part is looked up case-insensitively among the host entries; where two
// entries differ only by case, the one equal to the full form wins.
class DriveMap {
public:
    DriveMap(FileSystem& fs, std::string hostWorkingDir);

    void mapDrive(char letter, std::string hostRoot);  // letter a-z/A-Z
    char currentDrive() const { return currentDrive_; }

    // RunError 64 for a name with no full form, 76 for a drive that is not
    // mapped (the detail says how to map it) or a directory part not found.
    // Wildcards are accepted only in the last part, only when allowed.
    ResolvedName resolve(std::string_view dosName, bool allowWildcards = false) const;

private:
    struct Found {
        std::string hostName;
        EntryKind kind = EntryKind::Missing;
    };
    // The entry of hostDir that is the DOS part: the exact name if it exists,
    // else a case-insensitive match, else Missing under the part's own name.
    Found lookUp(const std::string& hostDir, const std::string& dosPart, std::string_view dosName) const;

    FileSystem& fs_;
    // Case variants found by listing ("/b/DATA/USERFILE.DAT" -> "userfile.dat"),
    // so a file kept in lower case costs a second stat instead of a listing.
    // Only finds are kept, and each is checked again before use: an absence
    // is never remembered, since another node may create the file any time.
    mutable std::unordered_map<std::string, std::string> knownVariants_;
    std::string hostWorkingDir_;
    char currentDrive_ = 'C';
    std::map<char, std::string> roots_;
};

}  // namespace kwz
