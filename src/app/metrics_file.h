#pragma once

#include <optional>
#include <string>

#include "files/file_system.h"
#include "report/night_metrics.h"
#include "report/report_file.h"

namespace kwz {

// --metrics FILE: the night's figures for node_exporter's textfile
// collector, put in place as the report is (a temporary file beside it,
// renamed over it), so the collector never reads half a file. The last
// success time is carried over from the file a failed night replaces.
class MetricsFile {
public:
    MetricsFile(FileSystem& fs, std::string path, std::string tempSuffix);

    // Before the run: an error text when the file cannot be written (see ReportFile::probe).
    std::optional<std::string> probe(const ReportFile::Refusal& refused = {});

    // After the run: an error text when the file could not be put in place.
    std::optional<std::string> write(NightMetrics metrics);

    // The file it replaces, once probed.
    const std::string& path() const { return file_.path(); }

private:
    std::optional<std::string> previousText();

    FileSystem& fs_;
    ReportFile file_;
};

}  // namespace kwz
