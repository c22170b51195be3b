#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "files/drive_map.h"

namespace kwz {

// --drive X=DIR: a relative DIR starts from the working directory, so the
// drive keeps pointing where the sysop meant whatever the run does after.
std::string absoluteHostDirectory(const std::string& dir, const std::string& workingDirectory, PathStyle style);

void mapDrives(DriveMap& drives, const std::vector<DriveMapping>& mappings, const std::string& workingDirectory);

}  // namespace kwz
