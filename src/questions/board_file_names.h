#pragma once

#include <cstdint>
#include <string>

namespace kwz {

struct RunContext;

// "7" for question 7: no sign, space or leading zero.
std::string questionNumberText(std::int32_t number);

// Names of the store's files and of every per-question file.
std::string questionFileName(const RunContext& ctx);      // dataDir + KWZVOTE.QTN
std::string questionTempFileName(const RunContext& ctx);  // dataDir + KWZVOTE.TMP
std::string oldQuestionFileName(const RunContext& ctx);   // dataDir + KWZVOTE.OLD: a leftover copy kept aside
std::string userVoteFileName(const RunContext& ctx);      // dataDir + KWZVUSER.DAT
std::string userFileName(const RunContext& ctx);          // dataDir + userfile.dat
std::string answerMenuName(const RunContext& ctx, const std::string& n);     // menuDir + KWZVn.MNU
std::string resultsScreenName(const RunContext& ctx, const std::string& n);  // menuDir + KWZRn.MNU
std::string answersFileName(const RunContext& ctx, const std::string& n);    // dataDir + KWZVANSR.n
std::string voteCountFileName(const RunContext& ctx, const std::string& n);  // dataDir + KWZRn.RND

}  // namespace kwz
