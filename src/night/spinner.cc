/*
 * Draws a spinner at one fixed screen position, each step replacing the character before it.
 */
#include "night/spinner.h"

#include <string>

namespace kwz {

char nextSpinnerChar(char current) {
    switch (current) {
        case '|': return '/';
        case '/': return '-';
        case '-': return '\\';
        // Backslash lands here and closes the cycle of four; any other character enters it at '|'.
        default: return '|';
    }
}

void Spinner::stepSpinner(Console& console) {
    spinnerChar_ = nextSpinnerChar(spinnerChar_);
    console.setCursor(kRow, kColumn);
    const OutputItem item{std::string(1, spinnerChar_), Mark::None};
    console.writeItems({&item, 1});
}

}  // namespace kwz
