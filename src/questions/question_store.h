#pragma once

#include <cstdint>
#include <string>

#include "questions/run_context.h"

namespace kwz {

// Fixed channels of the store and of the per-question files.
inline constexpr Channel kPathsChannel = 1;
inline constexpr Channel kUserFileChannel = 9;
inline constexpr Channel kQuestionChannel = 30;
inline constexpr Channel kQuestionTempChannel = 31;
inline constexpr Channel kAnswersChannel = 31;
inline constexpr Channel kAnswerMenuChannel = 32;
inline constexpr Channel kResultsScreenChannel = 33;
inline constexpr Channel kVoteCountChannel = 34;
inline constexpr Channel kUserVoteChannel = 41;
inline constexpr Channel kLockChannel = 50;

// "7" for question 7: no sign, space or leading zero.
std::string questionNumberText(std::int32_t number);

// Names of the store's files and of every per-question file.
// Tells the files layer what each fixed channel holds, so that a failure on
// a channel whose open failed names the file it was meant to hold.
void describeStoreChannels(DosFiles& files);

std::string questionFileName(const RunContext& ctx);      // dataDir + KWZVOTE.QTN
std::string questionTempFileName(const RunContext& ctx);  // dataDir + KWZVOTE.TMP
std::string oldQuestionFileName(const RunContext& ctx);   // dataDir + KWZVOTE.OLD: a leftover copy kept aside
std::string userVoteFileName(const RunContext& ctx);      // dataDir + KWZVUSER.DAT
std::string userFileName(const RunContext& ctx);          // dataDir + userfile.dat
std::string answerMenuName(const RunContext& ctx, const std::string& n);     // menuDir + KWZVn.MNU
std::string resultsScreenName(const RunContext& ctx, const std::string& n);  // menuDir + KWZRn.MNU
std::string answersFileName(const RunContext& ctx, const std::string& n);    // dataDir + KWZVANSR.n
std::string voteCountFileName(const RunContext& ctx, const std::string& n);  // dataDir + KWZRn.RND

void openQuestionStore(RunContext& ctx);   // channels 30 and 41; sets questionCount
void closeQuestionStore(RunContext& ctx);  // 30, then 41
void closeAnswersFile(RunContext& ctx);    // 31
void closeAnswerMenu(RunContext& ctx);     // 32
void closeResultsScreen(RunContext& ctx);  // 33

// Reads record n of channel 30 into ctx.question.
void readQuestion(RunContext& ctx, std::int32_t n);

}  // namespace kwz
