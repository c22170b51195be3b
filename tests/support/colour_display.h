#pragma once

#include <string>

namespace kwz::test {

// A colour code of the door's displays: ^C and the colour's digit.
inline std::string colourCode(char c) { return std::string("\x03") + c; }

// A results display holding every colour code of the default table, in the
// layout the run writes, and a byte that must not reach the terminal raw.
inline const std::string kColourDisplay =
    colourCode('1') + "Date of question:" + colourCode('9') + "031596\r\n" + colourCode('B') + "    5 " +
    colourCode('2') + " 25.0 %\x1b[2J" + colourCode('0') + "\r\n" + colourCode('3') + "3" + colourCode('4') + "4" +
    colourCode('5') + "5" + colourCode('6') + "6" + colourCode('7') + "7" + colourCode('8') + "8" + colourCode('A') +
    "A" + colourCode('C') + "C" + colourCode('D') + "D" + colourCode('E') + "E" + colourCode('F') + "F\r\n";

// The same display as plain text.
inline const std::string kColourDisplayPlain =
    "Date of question:031596\n"
    "    5  25.0 %←[2J\n"
    "345678ACDEF\n";

}  // namespace kwz::test
