/*
 * Checks the spinner's character cycle, then its drawing on a console over two steps.
 */
#include "night/spinner.h"

#include <gtest/gtest.h>

namespace kwz {
namespace {

TEST(Spinner, CyclesThroughTheBarsFromAnyCharacter) {
    const std::pair<char, char> steps[] = {
        {'|', '/'}, {'/', '-'}, {'-', '\\'}, {'\\', '|'}, {'\0', '|'}, {'x', '|'},
    };
    for (const auto& [from, to] : steps) EXPECT_EQ(nextSpinnerChar(from), to) << int(from);
}

TEST(Spinner, DrawsOverTheBannersLastDotAndLeavesTheCursorAfterIt) {
    Console console;
    // Parked away from row 10, so the step must place the cursor itself.
    console.setCursor(3, 7);
    Spinner spinner;
    spinner.stepSpinner(console);
    EXPECT_EQ(spinner.spinnerChar(), '|');
    EXPECT_EQ(console.row(10), std::string(24, ' ') + "|" + std::string(55, ' '));
    EXPECT_EQ(console.cursorRow(), 10);
    EXPECT_EQ(console.cursorColumn(), 26);

    spinner.stepSpinner(console);
    // The string counts from 0, so index 24 is screen column 25.
    EXPECT_EQ(console.row(10)[24], '/');
}

}  // namespace
}  // namespace kwz
