/*
 * Turns colour names into ANSI parameter strings and keeps one such string per colour code. A
 * table starts from defaults(), can be changed by apply(), and answers escapeFor() with a finished
 * sequence. Built-in and user-given colours go through the same name lookup, so both yield
 * sequences of the same form.
 */
#include "terminal/colour_table.h"

#include <utility>

#include "format/upper_case.h"
#include "terminal/escape_text.h"

namespace kwz {

namespace {

struct BaseColour {
    std::string_view name;
    int index;  // ANSI 0-7
};

// clang-format off
constexpr BaseColour kBaseColours[] = {
    {"black", 0}, {"red", 1},     {"green", 2}, {"yellow", 3},
    {"blue", 4},  {"magenta", 5}, {"cyan", 6},  {"white", 7},
};
// clang-format on

// The PC's text colours in the order of their hex digit.
// clang-format off
constexpr std::string_view kPcColours[16] = {
    "default",     "blue",         "green",          "cyan",
    "red",         "magenta",      "yellow",         "white",
    "bright-black", "bright-blue", "bright-green",   "bright-cyan",
    "bright-red",  "bright-magenta", "bright-yellow", "bright-white",
};
// clang-format on

std::optional<int> baseIndex(std::string_view name) {
    for (const auto& colour : kBaseColours) {
        if (colour.name == name) return colour.index;
    }
    return std::nullopt;
}

std::string quoted(std::string_view text) { return "\"" + escapeHostText(text) + "\""; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Shuts out the space and control characters; bytes from 0x80 up fail one of the two tests whether
// char is signed or not.
bool printableAscii(char c) { return c > ' ' && c < 0x7f; }

}  // namespace

// The leading 0 is the reset, followed by 30 plus the index, or 90 plus it for bright:
// "bright-cyan" gives 0;96 and "bold-red" gives 0;1;31. As "default" is no base colour,
// "bright-default" is unknown.
std::optional<std::string> colourParameters(std::string_view name) {
    if (name == "default") return std::string("0");
    constexpr std::string_view kBright = "bright-";
    constexpr std::string_view kBold = "bold-";
    if (name.starts_with(kBright)) {
        const auto index = baseIndex(name.substr(kBright.size()));
        if (index) return "0;" + std::to_string(90 + *index);
        return std::nullopt;
    }
    if (name.starts_with(kBold)) {
        const auto index = baseIndex(name.substr(kBold.size()));
        if (index) return "0;1;" + std::to_string(30 + *index);
        return std::nullopt;
    }
    const auto index = baseIndex(name);
    if (index) return "0;" + std::to_string(30 + *index);
    return std::nullopt;
}

std::string_view colourNamesHelp() {
    return "default, black, red, green, yellow, blue, magenta, cyan, white, "
           "each of the last eight also as bright-NAME or bold-NAME";
}

ColourTable ColourTable::defaults() {
    ColourTable table;
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    // The dereference relies on each name in kPcColours being one colourParameters knows; a
    // misspelt entry there would break it.
    for (std::size_t i = 0; i < kDigits.size(); ++i) table.set(kDigits[i], *colourParameters(kPcColours[i]));
    return table;
}

// The unsigned cast keeps the index within 0 to 255, and both cases of a letter share a slot.
std::size_t ColourTable::slot(char code) { return static_cast<unsigned char>(toUpperAscii(code)); }

void ColourTable::set(char code, std::string sgrParameters) { sgr_[slot(code)] = std::move(sgrParameters); }

std::optional<std::string> ColourTable::escapeFor(char code) const {
    const std::string& parameters = sgr_[slot(code)];
    // Setting a code to an empty string therefore takes it out of the table.
    if (parameters.empty()) return std::nullopt;
    return "\x1b[" + parameters + "m";
}

std::optional<std::string> ColourTable::apply(std::string_view spec) {
    // Entries go into a copy, so a mistake in the third leaves the first two without effect.
    ColourTable changed = *this;
    std::size_t start = 0;
    while (start <= spec.size()) {
        const auto comma = spec.find(',', start);
        const std::string_view entry =
            trimmed(spec.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Past the last entry, start goes beyond size(), which ends the loop; after a trailing
        // comma it equals size(), giving one more, empty entry.
        start = comma == std::string_view::npos ? spec.size() + 1 : comma + 1;
        if (entry.empty()) continue;  // "1=red," and ",," are harmless
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) return quoted(entry) + " is not CODE=COLOUR";
        // The split is at the first equals sign, so neither that sign nor a comma can be a code.
        const std::string_view code = trimmed(entry.substr(0, equals));
        const std::string_view name = trimmed(entry.substr(equals + 1));
        if (code.size() != 1 || !printableAscii(code.front())) {
            return quoted(code) + " is not a colour code: a code is one character, such as 1 or B";
        }
        // Names are compared exactly: "red" is known, "Red" is not.
        const auto parameters = colourParameters(name);
        if (!parameters) {
            return quoted(name) + " is not a colour; known are " + std::string(colourNamesHelp());
        }
        // A code given twice keeps its last colour.
        changed.set(code.front(), *parameters);
    }
    *this = std::move(changed);
    return std::nullopt;
}

}  // namespace kwz
