/*
 * Takes host paths apart and builds them again purely as text, under the rules of the PathStyle
 * passed in, so either style works on any host. A path is cut into a root in its written form and
 * the names after it; parent and absolute paths are then formed by joining those names back onto
 * the root. Whether a path is absolute rests on that root being non-empty.
 */
#include "files/host_path.h"

namespace kwz {

namespace {

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the root at the path's start, with the separator after it.
std::size_t windowsRootLength(std::string_view path) {
    // Includes the bounds check, so the tests below may probe past the end of a short path.
    const auto separator = [&](std::size_t i) {
        return i < path.size() && isHostSeparator(path[i], PathStyle::Windows);
    };
    // Counts characters of the path as given: 3 for "c:/a", 2 for "c:a".
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') return separator(2) ? 3 : 2;
    if (separator(0) && separator(1)) {
        // \\server\share\ : two names after the double separator.
        std::size_t i = 2;
        // In "\\srv\share\x" the first pass stops after "srv\" at 6, the second after "share\" at
        // 12. A path that ends early, such as "\\srv", is root as a whole.
        for (int names = 0; names < 2 && i < path.size(); ++names) {
            while (i < path.size() && !separator(i)) ++i;
            if (separator(i)) ++i;
        }
        return i;
    }
    return separator(0) ? 1 : 0;
}

std::string windowsRoot(std::string_view path) {
    std::string root(path.substr(0, windowsRootLength(path)));
    for (char& c : root) {
        if (c == '/') c = '\\';
    }
    if (root.size() == 2 && root[1] == ':') root += '\\';  // "C:" alone: the drive's root here
    if (root.size() > 2 && root[0] == '\\' && root.back() != '\\') root += '\\';
    // Clearing bit 0x20 turns an ASCII lower-case letter into upper case, so "c:\" and "C:\" give
    // equal roots.
    if (root.size() >= 2 && isDriveLetter(root[0]) && root[1] == ':') root[0] = static_cast<char>(root[0] & ~0x20);
    return root;
}

}  // namespace

bool isHostSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

char hostSeparator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

std::string hostRoot(std::string_view path, PathStyle style) {
    if (style == PathStyle::Windows) return windowsRoot(path);
    return !path.empty() && path[0] == '/' ? "/" : "";
}

bool isAbsoluteHostPath(std::string_view path, PathStyle style) { return !hostRoot(path, style).empty(); }

HostPathParts splitHostPath(std::string_view path, PathStyle style) {
    HostPathParts split;
    split.root = hostRoot(path, style);
    // The written root can be longer than what was read: "C:a" yields "C:\", three characters from
    // two. Starting at root.size() would lose the "a".
    std::size_t start = style == PathStyle::Windows ? windowsRootLength(path) : split.root.size();
    // Runs one step past the last character so that a final name without a separator is still
    // stored.
    for (std::size_t i = start; i <= path.size(); ++i) {
        if (i == path.size() || isHostSeparator(path[i], style)) {
            std::string_view part = path.substr(start, i - start);
            if (!part.empty() && part != ".") split.parts.emplace_back(part);
            start = i + 1;
        }
    }
    return split;
}

void appendHostPart(std::string& path, std::string_view name, PathStyle style) {
    if (!path.empty() && !isHostSeparator(path.back(), style)) path += hostSeparator(style);
    path += name;
}

std::string joinHostPath(std::string_view dir, std::string_view name, PathStyle style) {
    std::string joined(dir);
    appendHostPart(joined, name, style);
    return joined;
}

std::string withoutTrailingSeparator(std::string path, PathStyle style) {
    const std::size_t root = hostRoot(path, style).size();
    while (path.size() > std::max<std::size_t>(root, 1) && isHostSeparator(path.back(), style)) path.pop_back();
    return path;
}

std::string hostParent(std::string_view path, PathStyle style) {
    HostPathParts split = splitHostPath(path, style);
    // A ".." counts as a name here, so the parent of "a/.." is "a".
    if (split.parts.size() <= 1) return split.root.empty() ? "." : split.root;
    std::string parent = split.root;
    for (std::size_t i = 0; i + 1 < split.parts.size(); ++i) parent = joinHostPath(parent, split.parts[i], style);
    return parent;
}

std::string absoluteHostPath(std::string_view path, std::string_view workingDir, PathStyle style) {
    HostPathParts whole = splitHostPath(path, style);
    // A relative workingDir leaves the result relative. On Windows "\a" already has a root and
    // takes no drive from workingDir.
    if (whole.root.empty()) {
        HostPathParts base = splitHostPath(workingDir, style);
        base.parts.insert(base.parts.end(), whole.parts.begin(), whole.parts.end());
        whole = std::move(base);
    }
    std::vector<std::string> resolved;
    for (auto& part : whole.parts) {
        if (part == "..") {
            // "/a/../../b" pops "a", finds nothing for the second "..", and ends as "/b".
            if (!resolved.empty()) resolved.pop_back();
        } else {
            resolved.push_back(std::move(part));
        }
    }
    std::string out = whole.root;
    for (const auto& part : resolved) out = joinHostPath(out, part, style);
    return out;
}

}  // namespace kwz
