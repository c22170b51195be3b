#include "night/old_vote_counts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "questions/board_stack.h"
#include "support/test_board.h"
#include "testing/forwarding_file_system.h"

namespace kwz {
namespace {

// The names looked up by their own path (stat, inspect), in the spelling asked.
class LookupLog : public test::ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    HostResult<EntryKind> stat(const std::string& path) override {
        asked.push_back(leafOf(path));
        return ForwardingFileSystem::stat(path);
    }
    HostResult<FileFacts> inspect(const std::string& path) override {
        asked.push_back(leafOf(path));
        return ForwardingFileSystem::inspect(path);
    }
    static std::string leafOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
    std::vector<std::string> asked;
};

struct DeletedFiles : RunObserver {
    void onFileDeleted(std::string_view, std::string_view hostPath) override {
        leaves.push_back(LookupLog::leafOf(std::string(hostPath)));
    }
    std::vector<std::string> leaves;
};

// Each old vote count is told by the spelling the host lists, and none is
// looked up first under another: a FUSE mount that folds case (exfat-fuse)
// keeps such a lookup's answer for a moment, so the tally's new KWZR1.RND
// would meet the deleted kwzr1.rnd there and fail.
TEST(DeleteOldVoteCounts, EachFileIsToldAndDeletedByTheHostsOwnSpelling) {
    for (const auto& home : test::kBoardHomes) {
        SCOPED_TRACE(home.name);
        test::TestBoard board(home);
        board.put("DATA/KWZR1.RND", "1");
        board.put("DATA/KWZR3.RND", "3");
        LookupLog host(board.fs);
        DeletedFiles deleted;
        BoardStack stack{host, "/board", deleted};
        RunContext& ctx = stack.context;
        ctx.dataDir = "DATA\\";

        deleteOldVoteCounts(ctx);

        const std::vector<std::string> spelt = {board.spelt("KWZR1.RND"), board.spelt("KWZR3.RND")};
        EXPECT_EQ(deleted.leaves, spelt);
        EXPECT_FALSE(board.has("DATA/KWZR1.RND"));
        EXPECT_FALSE(board.has("DATA/KWZR3.RND"));
        for (const auto& leaf : host.asked) {
            EXPECT_TRUE(leaf.rfind("KWZR", 0) != 0 || leaf == board.spelt(leaf)) << "looked up as " << leaf;
        }
    }
}

}  // namespace
}  // namespace kwz
