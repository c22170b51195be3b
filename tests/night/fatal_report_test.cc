/*
 * Checks the fatal line, the detail shown below it and the wording of that detail. writeFatalLine
 * fills row 15 and leaves the cursor on row 16, where writeFatalDetail carries on.
 */
#include "night/fatal_report.h"

#include <gtest/gtest.h>

#include <string>

namespace kwz {
namespace {

// The row must not exceed 80 characters, or the unsigned subtraction wraps.
std::string padded(const std::string& row) { return row + std::string(80 - row.size(), ' '); }

TEST(FatalReport, LineHasTwoSpacesEachSideOfTheCode) {
    Console console;
    writeFatalLine(console, 62);
    EXPECT_EQ(console.row(15), padded("Unexpected Error Number  62  Has Occured!"));
    EXPECT_EQ(padded(fatalLineText(62)), console.row(15));
    EXPECT_EQ(console.cursorRow(), 16);
    EXPECT_EQ(console.cursorColumn(), 1);
}

TEST(FatalReport, DetailNeverScrollsTheFatalLineAway) {
    Console console;
    writeFatalLine(console, 75);
    // The detail has rows 16 to 23, which is 640 characters, so this one is cut and ends in three
    // dots. The carriage return and line feed each become a space, so they cannot move the cursor.
    writeFatalDetail(console, "open A\r\nB " + std::string(2000, 'x'));

    EXPECT_EQ(console.row(15), padded("Unexpected Error Number  75  Has Occured!"));
    EXPECT_TRUE(console.row(16).starts_with("open A  B xxx")) << console.row(16);
    EXPECT_TRUE(console.row(23).ends_with("x...")) << console.row(23);
    EXPECT_EQ(console.row(24), padded(""));
    EXPECT_EQ(console.cursorRow(), 24);
}

TEST(FatalReport, DetailSaysWhenTheLockIsKeptForTheNextRun) {
    const RunError error(61, "write", "C:\\BBS\\DATA\\KWZVOTE.QTN", "/bbs/data/KWZVOTE.QTN", "No space left on device");
    // The plain text serves as the base: with the lock kept, the detail must be this same text
    // with the advice added at its end.
    const std::string plain = fatalDetail(error, false);
    EXPECT_NE(plain.find("C:\\BBS\\DATA\\KWZVOTE.QTN"), std::string::npos) << plain;
    EXPECT_NE(plain.find("/bbs/data/KWZVOTE.QTN"), std::string::npos) << plain;
    EXPECT_NE(plain.find("No space left on device"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("next run"), std::string::npos) << plain;
    // In plain words: every node is locked out until the cause is fixed and the run repeated.
    EXPECT_EQ(fatalDetail(error, true),
              plain +
                  ". The door stays locked on every node until this is fixed (error 61 on "
                  "/bbs/data/KWZVOTE.QTN) and kwzmaint is run again: FILELOCK.KWZ is kept because the "
                  "compaction is half done, and the next run finishes it");
}

}  // namespace
}  // namespace kwz
