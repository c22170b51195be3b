/*
 * Fetches one question's results display from the board and prints it as terminal text.
 * showResults drives the work: readResultsDisplay gathers the name, host path, question count and
 * bytes, then renderResultsDisplay translates the bytes. A missing display travels as an empty
 * optional and other failures as RunError; showResults turns both into a message and status 1. The
 * question count plays no part in finding the display, it only adds to the messages.
 */
#include "tools/results_viewer.h"

#include <vector>

#include "format/error_codes.h"
#include "format/run_error.h"
#include "night/system_paths.h"
#include "questions/board_file_names.h"
#include "questions/store_channels.h"
#include "terminal/cp437.h"
#include "terminal/escape_text.h"

namespace kwz {

namespace {

constexpr char kColourCodeByte = 3;
constexpr char kEndOfText = 26;
// A results display is a few lines; anything far bigger is no display, and
// is not worth filling the sysop's screen (or memory) with.
constexpr std::int64_t kLargestDisplay = 1 << 20;

bool endsLine(char c) { return c == '\r' || c == '\n' || c == kEndOfText; }

// None when the display is not there.
std::optional<std::string> readWhole(RunContext& ctx, const std::string& name) {
    if (!ctx.files.openRecordIfPresent(name, kResultsScreenChannel, 1)) return std::nullopt;
    const std::int64_t length = ctx.files.fileLength(kResultsScreenChannel);
    // Checked before the buffer is allocated; a file of exactly 1048576 bytes still passes. The
    // channel is closed here because the throw skips the close further down.
    if (length > kLargestDisplay) {
        ctx.files.closeChannel(kResultsScreenChannel);
        throw RunError(code::kPathAccessError, "show", name, ctx.files.resolve(name).hostPath,
                       std::to_string(length) + " bytes, too big for a results display");
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    const std::size_t got = ctx.files.readBytes(kResultsScreenChannel, 0, buffer);
    ctx.files.closeChannel(kResultsScreenChannel);
    // Keeps only the bytes the read delivered, so a short read leaves no zero bytes at the end of
    // the text.
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
}

// The count is only for the sysop's orientation: a board whose question
// file cannot be looked at still has its display shown.
std::optional<std::int32_t> questionCountOf(RunContext& ctx) {
    try {
        const std::int64_t size = fileSizeProbe(ctx.files, questionFileName(ctx));
        // A negative size counts as 0 questions, and the division drops an incomplete record at
        // the end of the file.
        return static_cast<std::int32_t>(size < 0 ? 0 : size / QuestionRecord::kSize);
    } catch (const RunError&) {
        return std::nullopt;
    }
}

}  // namespace

std::string renderResultsDisplay(std::string_view bytes, const ColourTable* colours) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    bool coloured = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == kEndOfText) break;
        if (c == kColourCodeByte) {
            // The character after byte 3 is consumed even when colours is null or knows no escape
            // for it, so codes never show up as text. A line end or byte 26 is left for the next
            // round, which still breaks the line or ends the text.
            if (i + 1 < bytes.size() && !endsLine(bytes[i + 1])) {
                ++i;
                if (colours) {
                    if (auto escape = colours->escapeFor(bytes[i])) {
                        out += *escape;
                        coloured = true;
                    }
                }
            }
            continue;
        }
        // A CR without an LF after it falls through and is drawn as a glyph like other bytes.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;  // the LF ends the line
        if (c == '\n') {
            out += '\n';
            continue;
        }
        out += cp437Glyph(static_cast<std::uint8_t>(c));
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    // The reset goes before the last newline, so the shell's prompt after it is uncoloured.
    if (coloured) out += "\x1b[0m";
    if (!out.empty()) out += '\n';
    return out;
}

bool showInColour(bool outputIsTerminal, bool noColorOption, const char* noColorVariable, const char* termVariable) {
    const bool noColorSet = noColorVariable != nullptr && noColorVariable[0] != '\0';
    const bool dumbTerminal = termVariable != nullptr && std::string_view(termVariable) == "dumb";
    return outputIsTerminal && !noColorOption && !noColorSet && !dumbTerminal;
}

ResultsDisplay readResultsDisplay(RunContext& ctx, std::int32_t number) {
    // Has to come first: the display's name on the next lines is built from the directory this
    // reads.
    readSystemPaths(ctx);
    ResultsDisplay display;
    display.dosName = resultsScreenName(ctx, questionNumberText(number));
    display.hostPath = ctx.files.resolve(display.dosName).hostPath;
    display.questionCount = questionCountOf(ctx);
    // The probe keeps a missing file from being treated as a failure. Should the file vanish after
    // it, readWhole still answers none.
    if (fileSizeProbe(ctx.files, display.dosName) >= 0) display.bytes = readWhole(ctx, display.dosName);
    return display;
}

int showResults(RunContext& ctx, std::int32_t number, const ColourTable* colours, std::ostream& out,
                std::ostream& err) {
    ResultsDisplay display;
    try {
        display = readResultsDisplay(ctx, number);
    } catch (const RunError& error) {
        err << "kwzmaint: cannot show question " << number << ": error " << error.code() << " ("
            << code::meaning(error.code()) << "): " << escapeHostText(error.detail()) << '\n';
        return 1;
    }
    const std::string where = escapeForLog(display.dosName) + " (" + escapeHostText(display.hostPath) + ")";
    const std::string boardSize =
        display.questionCount ? "the board holds " + std::to_string(*display.questionCount) + " questions" : "";
    if (!display.bytes) {
        err << "kwzmaint: question " << number << " has no results display: " << where << " does not exist";
        if (!boardSize.empty()) err << "; " << boardSize;
        err << '\n';
        return 1;
    }
    // Flushed before the note goes to err, so that the note follows the display when both streams
    // end on one terminal.
    out << renderResultsDisplay(*display.bytes, colours);
    out.flush();
    // With 5 questions on the board and number 7, a display for 7 is still printed and the status
    // stays 0. The note goes to err, so piped output holds only the display.
    if (display.questionCount && number > *display.questionCount) {
        err << "kwzmaint: note: " << boardSize << ", so " << where << " is left over from an earlier question "
            << number << '\n';
    }
    return 0;
}

}  // namespace kwz
