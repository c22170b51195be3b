#include "app/report_target.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "support/process.h"
#include "testing/fake_clock.h"
#include "testing/memory_file_system.h"

namespace kwz {
namespace {

namespace stdfs = std::filesystem;

// The sample board at /board, in memory.
void putSampleBoard(MemoryFileSystem& fs) {
    const stdfs::path sample = stdfs::path(KWZ_EXAMPLES_DIR) / "board";
    for (const auto& entry : stdfs::recursive_directory_iterator(sample)) {
        if (entry.is_regular_file())
            fs.writeFile("/board/" + stdfs::relative(entry.path(), sample).generic_string(),
                         test::readBytes(entry.path()));
    }
}

int runIn(MemoryFileSystem& fs, std::vector<const char*> arguments, std::ostringstream& err) {
    test::FakeClock clock;
    std::ostringstream out;
    Host host{fs, clock, [] { return std::chrono::system_clock::time_point{}; }, out, err};
    host.workingDirectory = "/board";
    host.processId = "7";
    arguments.insert(arguments.begin(), "kwzmaint");
    const auto parsed = parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
    EXPECT_TRUE(parsed.commandLine.has_value()) << parsed.text;
    return parsed.commandLine ? runApp(*parsed.commandLine, host) : -1;
}

// The names of the files, for a failure that shows what was left.
std::vector<std::string> namesOf(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
}

// Where a share still holds a file closed a moment ago, its removal is
// refused (EBUSY): a file tried beside an output that is then refused would
// stay among the door's files. Nothing is tried there.
TEST(ReportTarget, AnOutputAmongTheBoardsFilesIsRefusedBeforeAnythingIsMadeBesideIt) {
    const struct {
        std::vector<const char*> arguments;
        const char* says;
    } cases[] = {
        {{"--report", "/board/DATA/KWZVOTE.QTN", "1"}, "among the door's files"},
        {{"--csv", "/board/MENUS/KWZR1.MNU", "1"}, "among the door's files"},
        {{"--metrics", "/board/SYSPATHS.CFG", "1"}, "would replace the board's syspaths.cfg"},
        {{"--check", "--report", "/board/DATA/KWZR1.RND", "1"}, "among the door's files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arguments[0]) + " " + c.arguments[c.arguments.size() - 2]);
        MemoryFileSystem fs(NameCase::Folding);
        putSampleBoard(fs);
        fs.injectFault({FsOp::Remove, ".tmp", EBUSY, 0, -1});
        const auto before = fs.files();
        std::ostringstream err;
        EXPECT_EQ(runIn(fs, c.arguments, err), 2);
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(namesOf(fs.files()), namesOf(before));
        EXPECT_TRUE(fs.files() == before) << "a file of the board changed";
    }
}

}  // namespace
}  // namespace kwz
