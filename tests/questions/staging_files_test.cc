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

// Staging numbers start at 1 every night: what one night kept aside is never
// replaced by what a later night keeps aside.
TEST(StagingFiles, WhatEachNightKeptAsideSurvives) {
    for (const auto& home : test::kBoardHomes) {
        SCOPED_TRACE(home.name);
        CompactionBoard board(home);
        board.putPattern("kdk");
        board.put("DATA/KWZ00001.STG", "night 1");
        compactQuestions(board.run);

        board.putPattern("kdk");
        board.put("DATA/KWZ00001.STG", "night 2, first");
        board.put("DATA/KWZ00002.STG", "night 2, second");
        board.events.warnings.clear();
        compactQuestions(board.run);

        EXPECT_EQ(board.get("DATA/KWZ00001.OLD"), "night 1");
        EXPECT_EQ(board.get("DATA/KWZ00002.OLD"), "night 2, first");
        EXPECT_EQ(board.get("DATA/KWZ00003.OLD"), "night 2, second");
        EXPECT_FALSE(board.has("DATA/KWZ00001.STG"));
        EXPECT_FALSE(board.has("DATA/KWZ00002.STG"));
        // (A board of lower-case names now holds night 1's capitals beside them: kept aside too.)
        std::vector<std::string> keptAside;
        for (const auto& w : board.events.warnings) {
            if (w.find(" was left by a compaction whose journal is gone") != std::string::npos) keptAside.push_back(w);
        }
        ASSERT_EQ(keptAside.size(), 2u);
        EXPECT_NE(keptAside[0].find("kept aside as " + CompactionBoard::full("DATA\\KWZ00002.OLD")), std::string::npos)
            << keptAside[0];
        EXPECT_EQ(board.get("DATA/KWZVANSR.2"), CompactionBoard::votesOf(3));
    }
}

}  // namespace
}  // namespace kwz
