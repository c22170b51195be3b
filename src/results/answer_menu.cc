/*
 * Both functions share one channel: after a successful open, each read takes the next line, so
 * callers must ask in answer order.
 */
#include "results/answer_menu.h"

#include "format/number_text.h"
#include "questions/question_store.h"

namespace kwz {

bool openAnswerMenu(RunContext& ctx, const std::string& numberText) {
    closeAnswerMenu(ctx);
    return ctx.files.openKnownText(answerMenuName(ctx, trimText(numberText)), kAnswerMenuChannel);
}

std::string readAnswerText(RunContext& ctx) { return ctx.files.readLine(kAnswerMenuChannel); }

}  // namespace kwz
