#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/dos_files.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "format/run_error.h"
#include "testing/memory_file_system.h"

namespace kwz::test {

// A board directory /board (the host working directory) holding DATA, on
// the in-memory file system, with the channels and the trap around it.
struct DosFilesTest : ::testing::Test {
    DosFilesTest() { fs.makeDirectory("/board/DATA"); }

    // The code an operation fails with: 53 when the trap absorbed it,
    // 0 when it did not fail at all.
    int failureCode(const std::function<void()>& operation) {
        trap.lowerNotFoundFlag();
        try {
            operation();
        } catch (const RunError& error) {
            return error.code();
        }
        return trap.notFoundFlag() ? 53 : 0;
    }

    static std::vector<std::uint8_t> record(std::string_view bytes) { return {bytes.begin(), bytes.end()}; }
    static std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
    std::string hostFile(const std::string& path) const { return fs.readFile(path).value_or("<missing>"); }

    MemoryFileSystem fs;
    DriveMap drives{fs, "/board"};
    ErrorTrap trap;
    DosFiles files{fs, drives, trap};
};

}  // namespace kwz::test
