#include "questions/staging_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compaction_board.h"
#include "questions/compaction.h"

namespace kwz {
namespace {

using test::CompactionBoard;

// syspaths.cfg may name one directory for the data and the displays in two
// spellings: a stray staging file there is one file, set aside once.
TEST(StagingFiles, OneDirectoryInTwoSpellingsIsSearchedOnce) {
    for (const char* menuDir : {"DATA\\", "data\\", "C:\\BOARD\\DATA\\", "\\BOARD\\DATA\\", "C:DATA\\"}) {
        SCOPED_TRACE(menuDir);
        CompactionBoard board;
        board.putPattern("kdk");
        board.run.menuDir = menuDir;
        board.put("DATA/KWZ00001.STG", "stray");

        EXPECT_EQ(strayStagingFiles(board.run).size(), 1u);
        compactQuestions(board.run);

        const auto& warnings = board.events.warnings;
        EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                [](const std::string& w) { return w.find("kept aside") != std::string::npos; }),
                  1);
        EXPECT_EQ(board.get("DATA/KWZ00001.OLD"), "stray");
        EXPECT_FALSE(board.has("DATA/KWZ00001.STG"));
        EXPECT_EQ(board.get("DATA/KWZVANSR.2"), CompactionBoard::votesOf(3));
        EXPECT_EQ(board.get("DATA/KWZVOTE.QTN"),
                  CompactionBoard::recordBytes({CompactionBoard::record(1, false), CompactionBoard::record(3, false)}));
    }
}

}  // namespace
}  // namespace kwz
