#pragma once

// What the file system under a test's directory cannot do that a test's
// set-up needs (exFAT, FAT and most shares have no symbolic links, FIFOs,
// hard links, owners, modes or sparse files), found by trying it there and
// undoing it. Each answers the reason to skip with, or none when it works:
//   if (auto lacking = test::withoutSymbolicLinks(dir())) GTEST_SKIP() << *lacking;
// so the rest of the suite still means something with TMPDIR on such a mount.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kwz::test {

namespace abilities {

namespace stdfs = std::filesystem;

// A name of its own for each try: tests run in parallel in the same directory.
inline stdfs::path tryPath(const stdfs::path& dir, const char* leaf) {
    static std::random_device random;
    return dir / (std::string(".kwz-try-") + leaf + "-" + std::to_string(random()) + std::to_string(random()));
}

inline std::optional<std::string> lacking(const stdfs::path& dir, const std::string& what, const std::string& why) {
    return "the file system of " + dir.string() + " has no " + what + " (" + why + ")";
}

inline void makeEmptyFile(const stdfs::path& path) { std::ofstream(path, std::ios::binary | std::ios::trunc); }

}  // namespace abilities

inline std::optional<std::string> withoutSymbolicLinks(const std::filesystem::path& dir) {
    const auto link = abilities::tryPath(dir, "symlink");
    std::error_code error;
    std::filesystem::create_symlink(dir / "nowhere", link, error);
    if (error) return abilities::lacking(dir, "symbolic links", error.message());
    std::filesystem::remove(link, error);
    return std::nullopt;
}

inline std::optional<std::string> withoutHardLinks(const std::filesystem::path& dir) {
    const auto file = abilities::tryPath(dir, "file");
    const auto link = abilities::tryPath(dir, "link");
    abilities::makeEmptyFile(file);
    std::error_code error;
    std::filesystem::create_hard_link(file, link, error);
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    std::filesystem::remove(file, ignored);
    if (error) return abilities::lacking(dir, "hard links", error.message());
    return std::nullopt;
}

#ifndef _WIN32
inline std::optional<std::string> withoutFifos(const std::filesystem::path& dir) {
    const auto fifo = abilities::tryPath(dir, "fifo");
    if (::mkfifo(fifo.c_str(), 0600) != 0) return abilities::lacking(dir, "FIFOs", std::strerror(errno));
    std::error_code ignored;
    std::filesystem::remove(fifo, ignored);
    return std::nullopt;
}

// Permission bits that are kept as set (a FAT or exFAT mount shows the
// mount's own for every file, whatever chmod is told).
inline std::optional<std::string> withoutModes(const std::filesystem::path& dir) {
    const auto file = abilities::tryPath(dir, "mode");
    abilities::makeEmptyFile(file);
    struct stat st {};
    const bool kept =
        ::chmod(file.c_str(), 0640) == 0 && ::stat(file.c_str(), &st) == 0 && (st.st_mode & 07777) == 0640;
    const std::string why = kept ? "" : std::strerror(errno);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (!kept) return abilities::lacking(dir, "permission bits of each file's own", why.empty() ? "not kept" : why);
    return std::nullopt;
}

// Files given to another user and group (the test runs as root).
inline std::optional<std::string> withoutOwners(const std::filesystem::path& dir) {
    const auto file = abilities::tryPath(dir, "owner");
    abilities::makeEmptyFile(file);
    const bool given = ::chown(file.c_str(), 65534, 65534) == 0;
    const std::string why = given ? "" : std::strerror(errno);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (!given) return abilities::lacking(dir, "owners of a file's own", why);
    if (auto modes = withoutModes(dir)) return modes;
    return std::nullopt;
}

// A file of more than 4 GiB whose gap takes no room on the disk.
inline std::optional<std::string> withoutSparseFiles(const std::filesystem::path& dir) {
    const auto file = abilities::tryPath(dir, "sparse");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return abilities::lacking(dir, "sparse files", std::strerror(errno));
    const char byte = 'x';
    const bool written = ::pwrite(fd, &byte, 1, (off_t{1} << 32) + 8) == 1;
    const std::string why = written ? "" : std::strerror(errno);
    struct stat st {};
    const bool sparse = written && ::fstat(fd, &st) == 0 && st.st_blocks * 512 < (off_t{1} << 20);
    ::close(fd);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (!sparse) return abilities::lacking(dir, "sparse files", why.empty() ? "the gap took room" : why);
    return std::nullopt;
}

// A change time that moves on when a file's modification time is set back
// (exFAT and FAT keep none: theirs is the modification time).
inline std::optional<std::string> withoutChangeTimes(const std::filesystem::path& dir) {
    const auto file = abilities::tryPath(dir, "ctime");
    abilities::makeEmptyFile(file);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};  // 2000-01-01
    struct stat st {};
    const bool kept = ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0 && ::stat(file.c_str(), &st) == 0 &&
                      st.st_ctim.tv_sec != st.st_mtim.tv_sec;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (!kept) return abilities::lacking(dir, "change times apart from modification times", "they follow each other");
    return std::nullopt;
}
#endif

}  // namespace kwz::test
