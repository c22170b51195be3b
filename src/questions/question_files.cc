/*
 * Turns a file kind and a number into a leaf or a full run name, taking prefix, suffix and
 * directory from the kind's table row.
 */
#include "questions/question_files.h"
#include "questions/run_context.h"

#include "questions/board_file_names.h"

namespace kwz {

std::string leafNameOf(QuestionFileKind kind, const std::string& numberText) {
    const auto& row = rowOf(kind);
    return std::string(row.prefix) + numberText + std::string(row.suffix);
}

// The star stands where the number would, so the answers file gives "KWZVANSR.*".
std::string wildcardOf(QuestionFileKind kind) { return leafNameOf(kind, "*"); }

// Returns a reference into ctx, so it lasts only as long as ctx does.
const std::string& prefixOf(const RunContext& ctx, QuestionFileKind kind) {
    return rowOf(kind).directory == FileDirectory::Data ? ctx.dataDir : ctx.menuDir;
}

std::string runNameOf(const RunContext& ctx, QuestionFileKind kind, const std::string& numberText) {
    return prefixOf(ctx, kind) + leafNameOf(kind, numberText);
}

std::string runNameOf(const RunContext& ctx, QuestionFileKind kind, std::int32_t number) {
    return runNameOf(ctx, kind, questionNumberText(number));
}

}  // namespace kwz
