#pragma once

// Shared pieces of the micro benchmarks: a board on the host's disk under
// /tmp, a file system that counts what reaches it, and a text sink.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/dos_files.h"
#include "files/file_system.h"
#include "files/posix_file_system.h"
#include "format/console.h"
#include "format/text_output.h"
#include "questions/board_stack.h"
#include "questions/question_record.h"
#include "questions/run_context.h"

namespace kwz::bench {

// Hands the directory stamps of the wrapped file system on, where the
// interface has them, so a wrapper never hides what the name lookups rely on.
template <class Self, class Base>
class StampForwarding : public Base {};

template <class Self, class Base>
requires requires(Base& fs, const std::string& directory) { fs.directoryStamp(directory); }
class StampForwarding<Self, Base> : public Base {
public:
    auto directoryStamp(const std::string& directory)
        -> decltype(std::declval<Base&>().directoryStamp(directory)) override {
        return static_cast<Self*>(this)->inner().directoryStamp(directory);
    }
};

// Forwards to another file system and counts the calls that cost the most
// on a real disk, so a benchmark can report them beside its time.
class CountingFileSystem : public StampForwarding<CountingFileSystem, FileSystem> {
public:
    explicit CountingFileSystem(FileSystem& inner) : inner_(inner) {}
    FileSystem& inner() { return inner_; }

    struct Counts {
        std::int64_t opens = 0, reads = 0, writes = 0, truncates = 0, syncs = 0, directorySyncs = 0;
        std::int64_t stats = 0, listings = 0, removes = 0, renames = 0;
    };
    const Counts& counts() const { return counts_; }
    void reset() { counts_ = {}; }

    HostResult<Handle> open(const std::string& path, OpenAccess access, bool create) override {
        ++counts_.opens;
        return inner_.open(path, access, create);
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        ++counts_.reads;
        return inner_.readAt(h, offset, buffer);
    }
    HostResult<std::size_t> writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        ++counts_.writes;
        return inner_.writeAt(h, offset, bytes);
    }
    HostResult<std::uint64_t> length(Handle h) override { return inner_.length(h); }
    int truncate(Handle h, std::uint64_t length) override {
        ++counts_.truncates;
        return inner_.truncate(h, length);
    }
    int sync(Handle h) override {
        ++counts_.syncs;
        return inner_.sync(h);
    }
    int close(Handle h) override { return inner_.close(h); }
    HostResult<EntryKind> stat(const std::string& path) override {
        ++counts_.stats;
        return inner_.stat(path);
    }
    HostResult<std::vector<DirEntry>> list(const std::string& directory) override {
        ++counts_.listings;
        return inner_.list(directory);
    }
    int remove(const std::string& path) override {
        ++counts_.removes;
        return inner_.remove(path);
    }
    int rename(const std::string& from, const std::string& to) override {
        ++counts_.renames;
        return inner_.rename(from, to);
    }
    int replace(const std::string& from, const std::string& to) override {
        ++counts_.renames;
        return inner_.replace(from, to);
    }
    int link(const std::string& existing, const std::string& to) override { return inner_.link(existing, to); }
    int syncDirectory(const std::string& directory) override {
        ++counts_.directorySyncs;
        return inner_.syncDirectory(directory);
    }
    std::string errorText(int error) const override { return inner_.errorText(error); }

private:
    FileSystem& inner_;
    Counts counts_;
};

// A fresh directory under /tmp, removed with everything in it at the end.
// Its name is a DOS 8.3 name, like the directories of a board kept for DOS nodes.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kbXXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void writeHostFile(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A board on the host's disk: DATA and MENUS under a fresh directory that
// is also the host working directory, every call counted.
struct PosixBoard {
    PosixBoard() {
        std::filesystem::create_directories(dir.path() + "/DATA");
        std::filesystem::create_directories(dir.path() + "/MENUS");
        ctx.dataDir = "DATA\\";
        ctx.menuDir = "MENUS\\";
    }
    void put(const std::string& path, std::string_view bytes) const { writeHostFile(dir.path() + "/" + path, bytes); }

    TempDirectory dir;
    PosixFileSystem posix;
    CountingFileSystem fs{posix};
    BoardStack stack{fs, dir.path()};
    DosFiles& files = stack.files;
    Console& console = stack.console;
    RunContext& ctx = stack.context;
};

// Votes 0 to answers spread evenly over the slots, as 2-byte records.
inline std::string voteBytes(std::int64_t slots, std::int32_t answers, std::uint64_t seed = 1) {
    std::string bytes(static_cast<std::size_t>(slots) * 2, '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::int64_t s = 0; s < slots; ++s) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const auto vote = static_cast<std::uint16_t>(state % static_cast<std::uint64_t>(answers + 1));
        bytes[static_cast<std::size_t>(2 * s)] = static_cast<char>(vote & 0xff);
        bytes[static_cast<std::size_t>(2 * s + 1)] = static_cast<char>(vote >> 8);
    }
    return bytes;
}

inline std::string questionBytes(std::int32_t count, std::int32_t answers, const std::vector<bool>& deleted = {}) {
    std::string bytes;
    for (std::int32_t q = 1; q <= count; ++q) {
        QuestionRecord r;
        r.setQuestionText("Benchmark question " + std::to_string(q) + "?");
        const bool gone = static_cast<std::size_t>(q - 1) < deleted.size() && deleted[static_cast<std::size_t>(q - 1)];
        r.setDateEntered(gone ? "      " : "122026");
        r.setTotalAnswers(answers);
        r.setEnteredBy(1);
        bytes.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    }
    return bytes;
}

inline std::string menuBytes(std::int32_t answers) {
    std::string bytes;
    for (std::int32_t a = 1; a <= answers; ++a) bytes += "Answer " + std::to_string(a) + "\r\n";
    return bytes;
}

inline std::string userBytes(std::int32_t users) {
    std::string bytes;
    for (std::int32_t u = 1; u <= users; ++u) {
        std::string record = "USER " + std::to_string(u);
        record.resize(40, ' ');
        record.resize(1048, '\0');
        bytes += record;
    }
    return bytes;
}

// Output statements into nothing, so only their own work is measured.
class NullTextOutput : public TextOutput {
public:
    std::size_t stored() const { return stored_; }

protected:
    void store(std::string_view bytes) override { stored_ += bytes.size(); }

private:
    std::size_t stored_ = 0;
};

}  // namespace kwz::bench
