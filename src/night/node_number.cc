#include "night/node_number.h"

#include <cmath>
#include <string>

#include "format/error_codes.h"
#include "format/number_text.h"
#include "format/run_error.h"
#include "format/upper_case.h"

namespace kwz {

namespace {

std::string withoutLeadingSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

bool fitsNodeNumber(double value) {
    const double nearest = std::nearbyint(value);  // halves to even, as the narrowing does
    return nearest >= -32768.0 && nearest <= 32767.0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the reading of the tail meets a digit (or a radix mark) before
// anything that stops it; blanks between digits are skipped as the reading skips them.
bool startsWithNumber(std::string_view text) {
    std::size_t at = text.find_first_not_of(" \t\n");
    if (at == std::string_view::npos) return false;
    if (text[at] == '&') return true;
    if (text[at] == '+' || text[at] == '-') ++at;
    if (at < text.size() && text[at] == '.') ++at;
    return at < text.size() && isDigit(text[at]);
}

}  // namespace

std::optional<std::string> nodeNumberWarning(std::string_view commandTail) {
    const std::string tail = withoutLeadingSpaces(commandTail);
    if (tail.empty() || startsWithNumber(tail)) return std::nullopt;
    return "the node argument \"" + tail + "\" holds no number: the run works as node 0, as the door reads it";
}

std::int16_t nodeNumberFromTail(std::string_view commandTail) {
    const std::string tail = toUpperAscii(withoutLeadingSpaces(commandTail));
    const double value = textToNumber(tail);
    if (!fitsNodeNumber(value)) {
        throw RunError(code::kOverflow, "read the node number from the command line", {}, {},
                       "\"" + tail + "\" lies outside -32768 to 32767");
    }
    return narrowToInt16(value, code::kOverflow);
}

}  // namespace kwz
