#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/host.h"
#include "report/report_file.h"

namespace kwz {

// Why an output (a report, a CSV or metrics file) may not replace the file
// a ReportFile's probe asks about: one in the board's data or display
// directory, where the run keeps, lists, renames and deletes the door's
// files, or the board's syspaths.cfg. The directories are told apart by what
// they are on the host, so no other spelling, link or mount of them slips
// past. None: it may. The board is read as --check reads it: nothing is
// created or changed.
ReportFile::Refusal boardFilesRefusal(const CommandLine& line, Host& host);

}  // namespace kwz
