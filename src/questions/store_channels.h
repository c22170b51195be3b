#pragma once

#include "files/channel.h"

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

}  // namespace kwz
