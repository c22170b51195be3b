#pragma once

#include <cstdint>
#include <string>

#include "questions/board_file_names.h"
#include "questions/run_context.h"
#include "questions/store_channels.h"

namespace kwz {

// Tells the files layer what each fixed channel holds, so that a failure on
// a channel whose open failed names the file it was meant to hold.
void describeStoreChannels(DosFiles& files);

void openQuestionStore(RunContext& ctx);   // channels 30 and 41; sets questionCount
void closeQuestionStore(RunContext& ctx);  // 30, then 41
void closeAnswersFile(RunContext& ctx);    // 31
void closeAnswerMenu(RunContext& ctx);     // 32
void closeResultsScreen(RunContext& ctx);  // 33

// Reads record n of channel 30 into ctx.question.
void readQuestion(RunContext& ctx, std::int32_t n);

}  // namespace kwz
