#include "report/warning_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kwz {
namespace {

// Row 25 of an 80x25 terminal: whole words only, and the sysop learns how
// many more warnings there are and where to read them.
TEST(WarningList, TheLastRowSummaryIsCutAtAWordAndSaysWhatIsLeftAndWhere) {
    const std::string oddFile =
        "C:\\BOARD\\DATA\\KWZVANSR.3 is 25 bytes long, not a whole number of 2-byte slots: its last byte is no vote "
        "and is left as it is";
    const struct {
        std::vector<std::string> warnings;
        const char* where;
        std::string line;
    } cases[] = {
        {{}, "on stderr", ""},
        {{"numbers above 999 share answers files"}, "on stderr", "Warning: numbers above 999 share answers files"},
        {{oddFile}, "on stderr", "Warning: C:\\BOARD\\DATA\\KWZVANSR.3 is 25 bytes long... (whole text on stderr)"},
        {{oddFile, "second", "third"},
         "in the --report file",
         // No space within the room: the one word is cut where it must be.
         "3 warnings, the first: C:\\BOARD\\DATA\\KWZV... (2 more; all in the --report file)"},
        {{"short", "second"}, "on stderr", "2 warnings, the first: short (1 more; all on stderr)"},
        {{std::string(100, 'x')}, "on stderr", "Warning: " + std::string(44, 'x') + "... (whole text on stderr)"},
    };
    for (const auto& c : cases) {
        WarningList list;
        for (const auto& w : c.warnings) list.onWarning("test", w);
        const std::string line = list.summary(79, c.where);
        EXPECT_EQ(line, c.line);
        EXPECT_LE(line.size(), 79u) << line;
    }
}

}  // namespace
}  // namespace kwz
