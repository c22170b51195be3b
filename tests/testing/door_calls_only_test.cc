#include "testing/door_calls_only.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/call_list.h"
#include "testing/memory_file_system.h"

namespace kwz::test {
namespace {

// A list with a call of every kind a run makes, the door's own among the
// program's, replayed through DoorCallsOnly: only the door's reach the disk,
// in their order, with their arguments.
TEST(DoorCallsOnlyTest, AReplayMakesTheDoorsCallsAloneInTheirOrder) {
    struct Line {
        const char* call;
        bool door;
    };
    // clang-format off
    const Line lines[] = {
        {"open\t~/DATA/A.DAT\trw\t1\t=h0",         true},
        {"length\th0\t=0",                         false},
        {"fileStamp\th0\t=ok",                     false},
        {"ownLikeItsDirectory\th0\t~/DATA\t=0",    false},
        {"directoryStamp\t~/DATA\t=ok",            false},
        {"write\th0\t0\t4\t=4",                    true},
        {"read\th0\t0\t4\t=4",                     true},
        {"sync\th0\t=0",                           false},
        {"truncate\th0\t2\t=0",                    true},
        {"close\th0\t=0",                          true},
        {"stat\t~/DATA/A.DAT\t=file",              false},
        {"inspect\t~/DATA/A.DAT\t=file",           false},
        {"list\t~/DATA\t=1",                       true},
        {"link\t~/DATA/A.DAT\t~/DATA/C.DAT\t=0",   false},
        {"rename\t~/DATA/A.DAT\t~/DATA/B.DAT\t=0", true},
        {"createNew\t~/DATA/L.TMP\t=h1",           true},
        {"close\th1\t=0",                          true},
        {"replace\t~/DATA/L.TMP\t~/DATA/L.KWZ\t=0", true},
        {"syncDirectory\t~/DATA\t=0",              false},
        {"freeDeleted\there",                      true},
        {"remove\t~/DATA/B.DAT\t=0",               true},
        {"lockDirectory\t~/DATA\t=h2",             false},
        {"close\th2\t=0",                          false},
    };
    // clang-format on
    std::string text;
    std::vector<std::string> door;
    for (const auto& line : lines) {
        text += std::string("M\t") + line.call + "\n";
        if (line.door) door.push_back(line.call);
    }
    // A reading-ahead thread's open: the program's own as well.
    text += "A0\t3\topen\t~/DATA/A.DAT\t=h0\nA0\t-1\tclose\th0\n";

    MemoryFileSystem memory;
    memory.makeDirectory("/board/DATA");
    CallRecorder recorder(memory, "/board");
    DoorCallsOnly only(recorder);
    replayCalls(text, only, "/board");

    EXPECT_EQ(recorder.runCalls(), door);
    EXPECT_TRUE(recorder.aheadCalls().empty());
    EXPECT_FALSE(memory.exists("/board/DATA/C.DAT"));
}

}  // namespace
}  // namespace kwz::test
