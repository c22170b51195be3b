#pragma once

#include "format/console.h"

namespace kwz {

// The bar at row 10, column 25, over the banner's last dot.
class Spinner {
public:
    static constexpr int kRow = 10;
    static constexpr int kColumn = 25;

    // Advances spinnerChar one step of | / - \ and draws it, leaving the cursor after it.
    void stepSpinner(Console& console);
    char spinnerChar() const { return spinnerChar_; }

private:
    char spinnerChar_ = '\0';
};

// | gives /, / gives -, - gives \, \ gives |, anything else |.
char nextSpinnerChar(char current);

}  // namespace kwz
