/*
 * Checks wildcard matching in which the name and the extension are compared as separate padded
 * fields, so a star fills up its own field and does not reach across the dot. A mismatch prints
 * both pattern and name.
 */
#include "files/dos_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace kwz {
namespace {

struct MatchCase {
    std::string pattern;
    std::string name;
    bool matches;
};

TEST(DosPattern, MatchesAsPaddedEightAndThreeFields) {
    // *.R?D refuses X.RD because the ? takes the D, and the third place then holds padding where
    // the pattern wants a D.
    const MatchCase cases[] = {
        {"KWZR*.RND", "KWZR12.RND", true},
        {"KWZR*.RND", "KWZR.RND", true},
        {"KWZR*.RND", "KWZR12345.RND", true},
        {"KWZR*.RND", "KWZV1.RND", false},
        {"KWZR*.RND", "KWZR1.MNU", false},
        {"KWZR*.RND", "KWZR1.RN", false},
        {"KWZR*.RND", "KWZR1", false},
        {"KWZR?.RND", "KWZR1.RND", true},
        {"KWZR?.RND", "KWZR.RND", true},  // '?' also matches the padding
        {"KWZR?.RND", "KWZR12.RND", false},
        {"*", "README", true},
        {"*", "A.TXT", false},  // no extension in the pattern: only names without one
        {"*.*", "A.TXT", true},
        {"*.*", "README", true},
        {"*.R?D", "X.RND", true},
        {"*.R?D", "X.RD", false},
        {"KWZR1.RND", "KWZR1.RND", true},
        {"KWZR1.RND", "KWZR10.RND", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchesDosPattern(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
    }
}

}  // namespace
}  // namespace kwz
