/*
 * Checks how readSystemPaths turns syspaths.cfg into the context's data and menu prefixes. Each
 * test sets up an in-memory board, calls the reader, then looks at the prefixes or the error, and
 * at file number 1, which must be closed again on every outcome tested.
 */
#include "night/system_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "format/run_error.h"
#include "support/test_board.h"

namespace kwz {
namespace {

using test::pathsField;

// A syspaths.cfg whose fields 3 and 5 hold data and menus, the rest filler.
std::string pathsRecord(const std::string& data, const std::string& menus) {
    return pathsField("C:\\BBS") + pathsField("C:\\BBS\\FILES") + pathsField(data) + pathsField("C:\\BBS\\DOORS") +
           pathsField(menus) + pathsField("") + pathsField("") + pathsField("") + pathsField("");
}

struct PathsCase {
    const char* name;
    std::string fileBytes;
    std::string dataDir;
    std::string menuDir;
};

TEST(ReadSystemPaths, TurnsFieldsThreeAndFiveIntoPrefixes) {
    // Fields are 40 bytes wide. "DATA" cut off by the end of the file is filled with 36 zero
    // bytes, which are not trimmed as trailing spaces are, so they stay in the prefix before the
    // backslash. An entirely empty file differs: its prefixes stay empty, without even a
    // backslash.
    const std::string zeros36(36, '\0');
    const PathsCase cases[] = {
        {"plain", pathsRecord("C:\\BBS\\DATA", "C:\\BBS\\MENUS"), "C:\\BBS\\DATA\\", "C:\\BBS\\MENUS\\"},
        {"field of spaces is the root", pathsRecord("DATA", ""), "DATA\\", "\\"},
        {"leading space kept", pathsRecord(" DATA", "MENUS"), " DATA\\", "MENUS\\"},
        {"trailing backslash doubled", pathsRecord("C:\\BBS\\DATA\\", "M\\"), "C:\\BBS\\DATA\\\\", "M\\\\"},
        {"second record ignored", pathsRecord("A", "B") + pathsRecord("X", "Y"), "A\\", "B\\"},
        {"empty file", "", "", ""},
        {"short file reads zero bytes", pathsField("") + pathsField("") + "DATA", "DATA" + zeros36 + "\\",
         std::string(40, '\0') + "\\"},
        {"all forty bytes used", pathsRecord(std::string(40, 'D'), "M"), std::string(40, 'D') + "\\", "M\\"},
    };
    for (const auto& c : cases) {
        // A new board for each case keeps prefixes and files of an earlier case out of the checks,
        // and lets the file count be exactly 1.
        test::TestBoard board;
        board.put("syspaths.cfg", c.fileBytes);
        readSystemPaths(board.ctx);
        EXPECT_EQ(board.ctx.dataDir, c.dataDir) << c.name;
        EXPECT_EQ(board.ctx.menuDir, c.menuDir) << c.name;
        EXPECT_FALSE(board.files.isOpen(1)) << c.name;
        EXPECT_EQ(board.get("syspaths.cfg"), c.fileBytes) << c.name << ": the file is never written";
        EXPECT_EQ(board.fs.files().size(), 1u) << c.name << ": nothing else is created";
    }
}

TEST(ReadSystemPaths, MissingFileIsCreatedEmptyAndGivesEmptyPrefixes) {
    test::TestBoard board;
    readSystemPaths(board.ctx);
    EXPECT_EQ(board.ctx.dataDir, "");
    EXPECT_EQ(board.ctx.menuDir, "");
    EXPECT_EQ(board.get("SYSPATHS.CFG"), "");
    EXPECT_FALSE(board.files.isOpen(1));
}

TEST(ReadSystemPaths, ARefusedOpenEndsTheRun) {
    test::TestBoard board;
    board.put("syspaths.cfg", pathsRecord("DATA", "MENUS"));
    // The file exists, so the error comes from the refused open and not from the missing-file path
    // above.
    board.fs.injectFault({FsOp::Open, "syspaths.cfg", EACCES, 0, -1});
    try {
        readSystemPaths(board.ctx);
        FAIL() << "no error";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code(), 75);
    }
    EXPECT_FALSE(board.files.isOpen(1));
}

}  // namespace
}  // namespace kwz
