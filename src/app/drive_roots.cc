#include "app/drive_roots.h"

#include <filesystem>

namespace kwz {

std::string absoluteHostDirectory(const std::string& dir, const std::string& workingDirectory) {
    const std::filesystem::path given(dir);
    const auto absolute = given.is_absolute() ? given : std::filesystem::path(workingDirectory) / given;
    const std::string path = absolute.lexically_normal().string();
    return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

void mapDrives(DriveMap& drives, const std::vector<DriveMapping>& mappings, const std::string& workingDirectory) {
    for (const auto& drive : mappings) drives.mapDrive(drive.letter, absoluteHostDirectory(drive.hostRoot, workingDirectory));
}

}  // namespace kwz
