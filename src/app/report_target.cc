/*
 * Decides whether an output path would fall among the board's own files, and words the refusal.
 * Each call of the callback opens a BoardView, turns the board's DOS names into host directories
 * and compares them with the directory the path lies in. A name that does not resolve drops out of
 * the comparison, so a broken board gives no refusal here.
 */
#include "app/report_target.h"

#include <vector>

#include "app/board_view.h"
#include "format/run_error.h"
#include "format/upper_case.h"
#include "night/system_paths.h"
#include "terminal/escape_text.h"

namespace kwz {

namespace {

constexpr const char* kPathsFile = "syspaths.cfg";

struct BoardDirectory {
    std::string hostDir;
    const char* what;
};

// The host directory a DOS name lies in; none when the board names one that
// is not there (the run then stops on it, before any report is written).
std::optional<std::string> hostDirectoryOf(DosFiles& files, const std::string& dosName) {
    try {
        return files.resolve(dosName).hostDir;
    } catch (const RunError&) {
        return std::nullopt;
    }
}

// The order matters: dataDir and menuDir are taken from the context only after readSystemPaths has
// run on it. When that throws, the list comes back empty.
std::vector<BoardDirectory> boardDirectories(BoardView& view) {
    std::vector<BoardDirectory> directories;
    try {
        readSystemPaths(view.context);
    } catch (const RunError&) {
        return directories;  // the run stops on it
    }
    if (auto data = hostDirectoryOf(view.files, view.context.dataDir + "KWZVOTE.QTN")) {
        directories.push_back({*data, "data directory"});
    }
    if (auto display = hostDirectoryOf(view.files, view.context.menuDir + "KWZR1.MNU")) {
        directories.push_back({*display, "display directory"});
    }
    return directories;
}

// One directory under two paths: the same device and inode once every link
// is followed; the same absolute path where the host cannot tell.
bool sameDirectory(Host& host, const std::string& a, const std::string& b) {
    const auto first = host.fs.inspectFollowed(a);
    const auto second = host.fs.inspectFollowed(b);
    // Both must be inspected for device and inode to decide; if either fails, the paths are
    // compared as text.
    if (first.ok() && second.ok()) {
        return first.value.kind == EntryKind::Directory && second.value.kind == EntryKind::Directory &&
               first.value.device == second.value.device && first.value.inode == second.value.inode;
    }
    const PathStyle style = host.fs.pathStyle();
    return absoluteHostPath(a, host.workingDirectory, style) == absoluteHostPath(b, host.workingDirectory, style);
}

// The cut moves back until a separator stands before it: "out/run.json" gives "run.json", and a
// name without a separator comes back whole.
std::string leafOf(const std::string& path, PathStyle style) {
    const std::string whole = withoutTrailingSeparator(path, style);
    std::size_t cut = whole.size();
    while (cut > 0 && !isHostSeparator(whole[cut - 1], style)) --cut;
    return whole.substr(cut);
}

std::optional<std::string> reportTargetRefusal(const CommandLine& line, Host& host, const std::string& reportPath) {
    BoardView view(line, host);
    const PathStyle style = host.fs.pathStyle();
    const std::string reportDir = hostParent(reportPath, style);
    const std::string named = "the report " + escapeHostText(reportPath);
    for (const auto& board : boardDirectories(view)) {
        if (!sameDirectory(host, reportDir, board.hostDir)) continue;
        return named + " would lie in the board's " + board.what + " " + escapeHostText(board.hostDir) +
               ", among the door's files: name a file outside the board's data and display directories";
    }
    const auto workingDir = hostDirectoryOf(view.files, kPathsFile);
    // Other files may lie in the working directory, so the name has to match too. Case is ignored:
    // "SysPaths.CFG" is refused as well.
    if (workingDir && toUpperAscii(leafOf(reportPath, style)) == toUpperAscii(kPathsFile) &&
        sameDirectory(host, reportDir, *workingDir)) {
        return named + " would replace the board's syspaths.cfg: name another file";
    }
    return std::nullopt;
}

}  // namespace

// The callback holds references, so line and host must outlive it.
ReportFile::Refusal boardFilesRefusal(const CommandLine& line, Host& host) {
    return [&line, &host](const std::string& path) { return reportTargetRefusal(line, host, path); };
}

}  // namespace kwz
