/*
 * Makes each mapping's directory absolute, drops a trailing separator and maps it in list order,
 * so for a repeated letter the last mapping is applied last.
 */
#include "app/drive_roots.h"

namespace kwz {

std::string absoluteHostDirectory(const std::string& dir, const std::string& workingDirectory, PathStyle style) {
    return withoutTrailingSeparator(absoluteHostPath(dir, workingDirectory, style), style);
}

void mapDrives(DriveMap& drives, const std::vector<DriveMapping>& mappings, const std::string& workingDirectory) {
    for (const auto& drive : mappings) {
        drives.mapDrive(drive.letter, absoluteHostDirectory(drive.hostRoot, workingDirectory, drives.pathStyle()));
    }
}

}  // namespace kwz
