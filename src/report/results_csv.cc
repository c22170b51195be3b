/*
 * Builds the whole CSV text in memory: the header, then a row for each question in the order
 * given. The row function lists a question's eight fields in the header's order, so a column must
 * be added or moved in both places. Texts are decoded and trimmed before csvField sees them, so
 * its formula test looks at the first character that is not a space.
 */
#include "report/results_csv.h"

#include "terminal/cp437.h"

namespace kwz {

namespace {

constexpr std::string_view kRowEnd = "\r\n";
constexpr std::string_view kHeader = "new number,old number,date,question,answers,votes,not voted,users";

// Decoded first: byte 0 (a record past the end of a file) shows as a space.
std::string trimmedUtf8(std::string_view doorBytes) {
    std::string text;
    appendCp437(text, doorBytes);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // The early return above means a last non-space exists: "  Yes " has first 2 and last 4, so 3
    // characters are kept.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string answerLines(const TallySummary& figures) {
    std::string lines;
    for (const auto& answer : figures.answers) {
        if (!lines.empty()) lines += '\n';
        lines += trimmedUtf8(answer.text);
    }
    return lines;
}

std::string voteLines(const TallySummary& figures) {
    std::string lines;
    for (const auto& answer : figures.answers) {
        if (!lines.empty()) lines += '\n';
        lines += std::to_string(answer.votes);
    }
    return lines;
}

std::string row(const TalliedQuestion& question) {
    const TallySummary& figures = question.figures;
    const std::string fields[] = {
        std::to_string(figures.number),
        question.oldNumber ? std::to_string(*question.oldNumber) : std::string(),
        trimmedUtf8(figures.dateEntered),
        trimmedUtf8(figures.questionText),
        answerLines(figures),
        voteLines(figures),
        std::to_string(figures.notVotedCount),
        std::to_string(figures.userCount),
    };
    std::string line;
    for (const auto& field : fields) {
        // The first field is a number, never empty, so only it goes without a comma; a missing old
        // number still gets one and keeps its column.
        if (!line.empty()) line += ',';
        line += csvField(field);
    }
    return line;
}

bool startsLikeAFormula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos;
}

}  // namespace

std::string csvField(std::string_view text) {
    // The ' goes in before the check for quoting, so =1,2 becomes '=1,2 and then, for its comma,
    // "'=1,2".
    std::string field = startsLikeAFormula(text) ? "'" + std::string(text) : std::string(text);
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string resultsCsv(const std::vector<TalliedQuestion>& questions) {
    std::string text(kHeader);
    text += kRowEnd;
    for (const auto& question : questions) {
        text += row(question);
        text += kRowEnd;
    }
    return text;
}

}  // namespace kwz
