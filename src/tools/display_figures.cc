#include "tools/display_figures.h"

#include <charconv>
#include <cstdint>

#include "tools/poll_results.h"

namespace kwz {

namespace {

constexpr char kColourCodeByte = 3;
constexpr char kEndOfText = 26;
constexpr std::string_view kAuthorLabel = "Entered By:";
constexpr std::string_view kNotVotedText = "%     Has Not Voted!";

std::vector<std::string_view> displayLines(std::string_view bytes) {
    if (const auto end = bytes.find(kEndOfText); end != std::string_view::npos) bytes = bytes.substr(0, end);
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const auto lineEnd = bytes.find('\n');
        std::string_view line = bytes.substr(0, lineEnd);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lineEnd == std::string_view::npos) break;
        bytes.remove_prefix(lineEnd + 1);
    }
    return lines;
}

void skipColourCodes(std::string_view& text) {
    while (text.size() >= 2 && text[0] == kColourCodeByte) text.remove_prefix(2);
}

void skipSpaces(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// A right-aligned number field: spaces, then the figure up to the next space.
// A figure too wide for its field carries a leading "%", which is no part of it.
std::string_view takeField(std::string_view& text) {
    skipSpaces(text);
    const auto end = text.find(' ');
    std::string_view figure = text.substr(0, end);
    text.remove_prefix(figure.size());
    if (!figure.empty() && figure.front() == '%') figure.remove_prefix(1);
    return figure;
}

std::optional<std::int32_t> wholeNumber(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// {B}, count, space, {2}, percentage, space, then "%" + text + {0}: the text
// field is padded to its width, so the last code is the line's own end.
struct FigureLine {
    std::int32_t count = 0;
    std::string percent;
    std::string_view rest;  // what follows the percentage's space
};

std::optional<FigureLine> figureLine(std::string_view line) {
    skipColourCodes(line);
    const auto count = wholeNumber(takeField(line));
    if (!count || line.empty()) return std::nullopt;
    line.remove_prefix(1);
    skipColourCodes(line);
    const std::string_view percent = takeField(line);
    if (percent.empty() || line.empty()) return std::nullopt;
    line.remove_prefix(1);
    return FigureLine{*count, std::string(percent), line};
}

std::string answerText(std::string_view rest) {
    rest.remove_prefix(1);  // the "%" after the figures
    if (rest.size() >= 2 && rest[rest.size() - 2] == kColourCodeByte) rest.remove_suffix(2);
    return trimmedDoorText(std::string(rest));
}

std::string authorOf(std::string_view line) {
    const auto label = line.find(kAuthorLabel);
    if (label == std::string_view::npos) return {};
    line.remove_prefix(label + kAuthorLabel.size());
    skipSpaces(line);
    skipColourCodes(line);
    return trimmedDoorText(std::string(line));
}

}  // namespace

DisplayFigures readDisplayFigures(std::string_view displayBytes) {
    const auto lines = displayLines(displayBytes);
    DisplayFigures figures;
    if (!lines.empty()) figures.author = authorOf(lines.front());
    // Lines 1 to 4 are the header, line 5 the not-voted line, line 6 the
    // rule; only line 5 is taken for the not-voted figure, so an answer
    // whose text reads the same stays an answer.
    constexpr std::size_t kNotVotedLine = 4;
    for (std::size_t i = kNotVotedLine; i < lines.size(); ++i) {
        const auto line = figureLine(lines[i]);
        if (!line || !line->rest.starts_with('%')) continue;
        if (i == kNotVotedLine && line->rest.starts_with(kNotVotedText)) {
            figures.notVoted = PollQuestion::NotVoted{line->count, line->percent};
            continue;
        }
        figures.answers.push_back(PollAnswer{answerText(line->rest), line->count, line->percent});
    }
    return figures;
}

}  // namespace kwz
