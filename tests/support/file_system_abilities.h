#pragma once

// What the file system under a test's directory cannot do that a test's
// set-up needs (exFAT, FAT and most shares have no symbolic links, FIFOs,
// hard links, owners, modes or sparse files), found by trying it there and
// undoing it. Each answers the reason to skip with, or none when it works:
//   if (auto lacking = test::withoutSymbolicLinks(dir())) GTEST_SKIP() << *lacking;
// so the rest of the suite still means something with TMPDIR on such a mount.

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/vfs.h>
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

inline void writeText(const stdfs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Whether the file's modification time, as the host keeps it, has a part
// below the second (std::filesystem of MinGW gives whole seconds only).
inline bool modifiedWithinASecond(const stdfs::path& file, std::error_code& error) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
        return false;
    }
    const auto ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return ticks % 10'000'000 != 0;  // 100 ns ticks
#else
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    return st.st_mtim.tv_nsec != 0;
#endif
}

inline std::string readText(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace abilities

inline std::optional<std::string> withoutSymbolicLinks(const std::filesystem::path& dir) {
    const auto link = abilities::tryPath(dir, "symlink");
    std::error_code error;
    std::filesystem::create_symlink(dir / "nowhere", link, error);
    if (error) return abilities::lacking(dir, "symbolic links", error.message());
    std::filesystem::remove(link, error);
    return std::nullopt;
}

// Modification times finer than whole seconds (exfat-fuse keeps whole
// seconds): on those a file is trusted only seconds after it was written.
inline std::optional<std::string> withoutFineTimes(const std::filesystem::path& dir) {
    const auto file = abilities::tryPath(dir, "fine");
    std::error_code error;
    bool fine = false;
    // A fine clock lands on a whole second once in a great many tries: three say enough.
    for (int attempt = 0; attempt < 3 && !fine && !error; ++attempt) {
        abilities::makeEmptyFile(file);
        fine = abilities::modifiedWithinASecond(file, error);
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    if (!fine) return abilities::lacking(dir, "modification times finer than whole seconds", "whole seconds only");
    return std::nullopt;
}

// Where the file system finds names without regard to case: a file
// rewritten under one spelling reads so under another that was read before
// (exfat-fuse caches each spelling as a file of its own, stale once the
// other is written). None to lack where case counts.
inline std::optional<std::string> withoutOneFileUnderEverySpelling(const std::filesystem::path& dir) {
    const auto lower = abilities::tryPath(dir, "spelling");
    std::string upperName = lower.filename().string();
    for (char& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto upper = dir / upperName;
    abilities::writeText(lower, "1");
    std::optional<std::string> lacking;
    std::error_code error;
    if (std::filesystem::exists(upper, error) && abilities::readText(upper) == "1") {
        abilities::writeText(lower, "2");
        if (abilities::readText(upper) != "2")
            lacking = abilities::lacking(dir, "one file under every spelling",
                                         "a file rewritten under one spelling reads stale under another");
    }
    std::filesystem::remove(lower, error);
    return lacking;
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
    // Kept as given: a share may take the change and keep its own owner.
    struct stat st {};
    const bool given = ::chown(file.c_str(), 65534, 65534) == 0;
    const std::string why = given ? "" : std::strerror(errno);
    const bool kept = given && ::stat(file.c_str(), &st) == 0 && st.st_uid == 65534 && st.st_gid == 65534;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (!kept) return abilities::lacking(dir, "owners of a file's own", given ? "not kept" : why);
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
    // Both times: FUSE mounts ignore a modification time set alone.
    const struct timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    struct stat st {};
    const bool kept = ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0 && ::stat(file.c_str(), &st) == 0 &&
                      st.st_ctim.tv_sec != st.st_mtim.tv_sec;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (!kept) return abilities::lacking(dir, "change times apart from modification times", "they follow each other");
    return std::nullopt;
}

// Two directories' names swapped in one step (renameat2's exchange, which
// exFAT, FUSE mounts and shares refuse).
inline std::optional<std::string> withoutDirectoryExchange(const std::filesystem::path& dir) {
    const auto a = abilities::tryPath(dir, "exchange-a");
    const auto b = abilities::tryPath(dir, "exchange-b");
    std::error_code ignored;
    std::filesystem::create_directory(a, ignored);
    std::filesystem::create_directory(b, ignored);
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    const bool swapped = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
    const std::string why = swapped ? "" : std::strerror(errno);
#else
    const bool swapped = false;
    const std::string why = "no call for it on this host";
#endif
    std::filesystem::remove(a, ignored);
    std::filesystem::remove(b, ignored);
    if (!swapped) return abilities::lacking(dir, "exchange of two directories' names", why);
    return std::nullopt;
}
#endif

#ifdef __linux__
// A disk whose deleted files' blocks this machine frees itself, at the last
// close (ext2 to ext4, XFS, Btrfs, tmpfs, F2FS); on a FUSE mount or a share
// its daemon or its server does.
inline std::optional<std::string> withoutLocalFreeing(const std::filesystem::path& dir) {
    struct statfs disk {};
    if (::statfs(dir.c_str(), &disk) != 0) return abilities::lacking(dir, "local freeing", std::strerror(errno));
    const auto type = static_cast<unsigned long>(disk.f_type);
    const unsigned long freedHere[] = {0xEF53, 0x58465342, 0x9123683E, 0x01021994, 0xF2F52010};
    for (const unsigned long local : freedHere)
        if (type == local) return std::nullopt;
    return abilities::lacking(dir, "local freeing of deleted files", "another process or machine frees them");
}
#endif

}  // namespace kwz::test
