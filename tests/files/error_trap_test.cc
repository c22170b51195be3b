/*
 * Checks that the trap absorbs error 53 by raising a flag, and throws the other codes tried here
 * on to the caller with their details whole. The flag stays up until it is lowered, so it has to
 * be lowered before an operation whose outcome is read from it.
 */
#include "files/error_trap.h"

#include <gtest/gtest.h>

#include "format/error_codes.h"

namespace kwz {
namespace {

TEST(ErrorTrap, FileNotFoundRaisesTheFlagAndGoesOn) {
    ErrorTrap trap;
    EXPECT_FALSE(trap.notFoundFlag());
    EXPECT_NO_THROW(trap.handle(RunError(53, "open", "C:\\X")));
    EXPECT_TRUE(trap.notFoundFlag());
    trap.lowerNotFoundFlag();
    EXPECT_FALSE(trap.notFoundFlag());
}

TEST(ErrorTrap, EveryOtherCodeIsThrownOnWhole) {
    ErrorTrap trap;
    for (int code : {5, 52, 55, 62, 75, 76}) {
        try {
            trap.handle(RunError(code, "open", "C:\\BBS\\X", "/bbs/X", "Permission denied"));
            ADD_FAILURE() << "code " << code << " was not thrown";
        } catch (const RunError& error) {
            EXPECT_EQ(error.code(), code);
            EXPECT_EQ(error.detail(), "open C:\\BBS\\X (/bbs/X): Permission denied");
        }
        // The flag must stay down, or the error would also pass for a missing file.
        EXPECT_FALSE(trap.notFoundFlag());
    }
}

TEST(ErrorCodes, MeaningsForReports) {
    EXPECT_EQ(code::meaning(53), "File not found");
    EXPECT_EQ(code::meaning(62), "Input past end of file");
    EXPECT_EQ(code::meaning(75), "Path/File access error");
    EXPECT_EQ(code::meaning(76), "Path not found");
    EXPECT_EQ(code::meaning(1234), "Unknown error");
}

}  // namespace
}  // namespace kwz
