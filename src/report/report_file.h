#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_system.h"

namespace kwz {

// Puts a report in place so that the file holds either what it held before
// or the whole new document, never a part: the text goes to a temporary
// file beside it, is made durable, and is renamed over the report in one
// step; the directory is synced so the new name survives a power cut.
class ReportFile {
public:
    // tempSuffix tells concurrent runs' temporary files apart (the process
    // id); kind names the file in messages ("report", "metrics file").
    ReportFile(FileSystem& fs, std::string path, std::string tempSuffix, std::string kind = "report");

    // Why the file finally named (links followed) may not be replaced; none: it may.
    using Refusal = std::function<std::optional<std::string>(const std::string& path)>;

    // Before the run: whether the report can be written at all (its directory
    // exists and takes a new file, and a symbolic link under its name is one
    // the run's user made into a directory of that user's), so a mistyped
    // --report stops the run before it changes anything. An error text when
    // not, `refused`'s among them: asked before the new file is tried, so a
    // refused name has nothing made beside it (a share may keep the tried
    // file a moment after its removal). Afterwards path() is the file the
    // report replaces.
    std::optional<std::string> probe(const Refusal& refused = {});

    // An error text when the report could not be put in place (the old file,
    // if any, then stays as it was and no temporary file is left).
    std::optional<std::string> write(std::string_view text);

    const std::string& path() const { return path_; }

private:
    std::optional<std::string> failure(const std::string& what, int error) const;
    std::optional<std::string> followLinks();
    std::string directory() const;

    FileSystem& fs_;
    std::string path_;
    std::string tempSuffix_;  // ".<suffix>.tmp"
    std::string tempPath_;
    std::string kind_;
};

}  // namespace kwz
