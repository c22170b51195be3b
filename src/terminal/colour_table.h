#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kwz {

// Which ANSI colour each colour code of a results display (byte 3 followed
// by one character) selects when --show draws it on a terminal. The colours
// belong to the board, so the table is only a sensible default that
// --colors can change.
//
// The default follows the PC's sixteen text colours, the code read as a hex
// digit: 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 yellow (brown on the
// PC), 7 white, 8 bright-black, 9 to F the bright forms of 1 to 7 and
// bright-white. Code 0 is the terminal's own colour rather than black, since
// the door's displays end their lines with it and black on a dark terminal
// would hide the text. Letter codes are the same in either case.
class ColourTable {
public:
    static ColourTable defaults();

    // The whole escape sequence for the code ("\x1b[0;96m"), or nothing for a
    // code the table does not know (it is then dropped without a colour change).
    std::optional<std::string> escapeFor(char code) const;

    // Applies "CODE=COLOUR,CODE=COLOUR..." on top of the table. On a mistake
    // nothing is changed and the text says what is wrong.
    std::optional<std::string> apply(std::string_view spec);

    void set(char code, std::string sgrParameters);

private:
    static std::size_t slot(char code);
    std::array<std::string, 256> sgr_{};  // empty: not in the table
};

// SGR parameters of a colour name: "default", a base colour (black, red,
// green, yellow, blue, magenta, cyan, white) or a base colour with "bright-"
// or "bold-" in front. Every sequence resets first, so no attribute of an
// earlier code stays on. Nothing for an unknown name.
std::optional<std::string> colourParameters(std::string_view name);

// The colour names --colors accepts, for help texts and messages.
std::string_view colourNamesHelp();

}  // namespace kwz
