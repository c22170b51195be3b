/*
 * Checks the path functions on plain strings, with the style passed in, so Windows and POSIX rules
 * are both tested on either platform. Splitting gives a root and parts; joining, parents and
 * absolute paths have to keep that root whole.
 */
#include "files/host_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kwz {
namespace {

struct SplitCase {
    PathStyle style;
    std::string path;
    // Empty for a relative path. Windows drive roots come out in one form: "c:/BBS/DATA/" and "C:"
    // both expect "C:\".
    std::string root;
    std::vector<std::string> parts;
};

TEST(HostPath, SplitsIntoRootAndParts) {
    const std::vector<SplitCase> cases = {
        {PathStyle::Posix, "/BBS/DATA/", "/", {"BBS", "DATA"}},
        {PathStyle::Posix, "BBS//./DATA", "", {"BBS", "DATA"}},
        {PathStyle::Posix, "/", "/", {}},
        // A backslash is a character of a POSIX name.
        {PathStyle::Posix, "C:\\BBS", "", {"C:\\BBS"}},
        {PathStyle::Windows, "C:\\BBS\\DATA", "C:\\", {"BBS", "DATA"}},
        {PathStyle::Windows, "c:/BBS/DATA/", "C:\\", {"BBS", "DATA"}},
        {PathStyle::Windows, "C:", "C:\\", {}},
        {PathStyle::Windows, "\\\\server\\share\\BBS", "\\\\server\\share\\", {"BBS"}},
        {PathStyle::Windows, "//server/share", "\\\\server\\share\\", {}},
        {PathStyle::Windows, "\\BBS", "\\", {"BBS"}},
        {PathStyle::Windows, "BBS\\DATA", "", {"BBS", "DATA"}},
    };
    for (const auto& c : cases) {
        const HostPathParts split = splitHostPath(c.path, c.style);
        EXPECT_EQ(split.root, c.root) << c.path;
        EXPECT_EQ(split.parts, c.parts) << c.path;
        // A path is absolute exactly when it has a root, so "\BBS" counts as absolute although it
        // names no drive.
        EXPECT_EQ(isAbsoluteHostPath(c.path, c.style), !c.root.empty()) << c.path;
    }
}

struct JoinCase {
    PathStyle style;
    std::string dir;
    std::string name;
    // Existing separators keep their form: "C:/BBS/" with "DATA" gives "C:/BBS/DATA", with no
    // second separator added.
    std::string joined;
};

TEST(HostPath, JoinsWithOneSeparatorAndKeepsRootsWhole) {
    const std::vector<JoinCase> cases = {
        {PathStyle::Posix, "/BBS", "DATA", "/BBS/DATA"},
        {PathStyle::Posix, "/", "BBS", "/BBS"},
        {PathStyle::Posix, "", "BBS", "BBS"},
        {PathStyle::Windows, "C:\\BBS", "DATA", "C:\\BBS\\DATA"},
        {PathStyle::Windows, "C:\\", "BBS", "C:\\BBS"},
        {PathStyle::Windows, "C:/BBS/", "DATA", "C:/BBS/DATA"},
    };
    for (const auto& c : cases) EXPECT_EQ(joinHostPath(c.dir, c.name, c.style), c.joined) << c.dir;

    EXPECT_EQ(withoutTrailingSeparator("/BBS/DATA//", PathStyle::Posix), "/BBS/DATA");
    // The root's own separator stays, since without it the path would be empty and no longer
    // absolute.
    EXPECT_EQ(withoutTrailingSeparator("/", PathStyle::Posix), "/");
    EXPECT_EQ(withoutTrailingSeparator("C:\\BBS\\", PathStyle::Windows), "C:\\BBS");
    EXPECT_EQ(withoutTrailingSeparator("C:\\", PathStyle::Windows), "C:\\");
}

TEST(HostPath, ParentsAndAbsolutePaths) {
    EXPECT_EQ(hostParent("/tmp/report.json", PathStyle::Posix), "/tmp");
    EXPECT_EQ(hostParent("/report.json", PathStyle::Posix), "/");
    // A bare name lies in the current directory, so the parent is "." and not an empty string.
    EXPECT_EQ(hostParent("report.json", PathStyle::Posix), ".");
    EXPECT_EQ(hostParent("C:\\BBS\\report.json", PathStyle::Windows), "C:\\BBS");
    EXPECT_EQ(hostParent("C:/report.json", PathStyle::Windows), "C:\\");

    EXPECT_EQ(absoluteHostPath("DATA/../MENUS", "/BBS", PathStyle::Posix), "/BBS/MENUS");
    // Three steps up from "/BBS" are two more than there are; the surplus ones stay at the root.
    EXPECT_EQ(absoluteHostPath("../../..", "/BBS", PathStyle::Posix), "/");
    EXPECT_EQ(absoluteHostPath("/ELSE/./X", "/BBS", PathStyle::Posix), "/ELSE/X");
    EXPECT_EQ(absoluteHostPath("..\\MENUS", "C:\\BBS\\DATA", PathStyle::Windows), "C:\\BBS\\MENUS");
    // A path with a drive of its own ignores the base, and its slash comes out as a backslash.
    EXPECT_EQ(absoluteHostPath("D:/NODE2", "C:\\BBS", PathStyle::Windows), "D:\\NODE2");
}

}  // namespace
}  // namespace kwz
