#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kwz {

// How a host spells its paths. POSIX hosts: one root "/", '/' between parts.
// Windows: a root per drive ("C:\") or share ("\\server\share\"), either
// separator read, '\' written.
enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

struct HostPathParts {
    std::string root;                // "" for a relative path, else "/", "C:\" or "\\server\share\"
    std::vector<std::string> parts;  // the names after it, empty ones and "." left out
};

bool isHostSeparator(char c, PathStyle style);
char hostSeparator(PathStyle style);

HostPathParts splitHostPath(std::string_view path, PathStyle style);
// The root of an absolute path as the host writes it; "" for a relative one.
std::string hostRoot(std::string_view path, PathStyle style);
bool isAbsoluteHostPath(std::string_view path, PathStyle style);

// dir, one separator, name; a root keeps its own separator.
std::string joinHostPath(std::string_view dir, std::string_view name, PathStyle style);
// joinHostPath into the path itself, for a path kept and formed again.
void appendHostPart(std::string& path, std::string_view name, PathStyle style);
// The path without separators at its end, a root left whole.
std::string withoutTrailingSeparator(std::string path, PathStyle style);
// The directory that holds the last part: "." for a bare name, the root for a name in it.
std::string hostParent(std::string_view path, PathStyle style);
// An absolute path, relative ones taken from workingDir, with "." and ".."
// resolved by name (".." stops at the root).
std::string absoluteHostPath(std::string_view path, std::string_view workingDir, PathStyle style);

}  // namespace kwz
