// Nightly runs against a live door: the door simulator acts for four nodes
// (votes, results displays read, questions added and deleted) while the real
// program runs night after night. Every vote is counted under its own
// question in that night's results or the next one's, none twice, none lost,
// and no node ever sees a file torn or its lock taken from it.

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_maker.h"
#include "support/process.h"

namespace kwz {
namespace {

using test::ScratchDir;

// The simulator is a program of its own, used in two ways here: "run" plays the door in the
// background, and "snapshot" writes the board's state to a text file.
const std::string kDoorSim = std::string(KWZ_TEST_BIN_DIR) + "/door_sim";

// Nanoseconds of the monotonic clock, which no change of the wall time moves: 2 s and 5 ns give
// 2000000005. The checks compare these with the times in the door's log, so the two must come from
// the same clock.
std::int64_t now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// An empty field between two tabs is kept, but one after a last tab is not, and an empty line
// gives no fields at all, so at(0) on it throws.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
    return out;
}

// One question of a snapshot: its vote counts by answer (none without a vote-count file).
struct Seen {
    int number = 0;
    bool deleted = false;
    std::int32_t totalAnswers = 0;
    // Empty when the snapshot had no counts line for the question, which is different from a list
    // of zeros.
    std::optional<std::vector<std::int64_t>> counts;
};
using Snapshot = std::map<std::string, Seen>;  // by question text

Snapshot takeSnapshot(const test::stdfs::path& board, const test::stdfs::path& dir) {
    const auto out = dir / "snapshot.txt";
    test::ProcessOptions options;
    const test::ProcessResult result =
        test::runProcess({kDoorSim, "snapshot", board.string(), "9", out.string()}, options, dir);
    EXPECT_EQ(result.exitStatus, 0) << "the snapshot's lock: " << result.err;
    Snapshot snapshot;
    std::string last;
    std::stringstream in(test::readBytes(out));
    // A Q line holds number, answer count, deleted flag and text; the counts line after it belongs
    // to that question, remembered in last. Fields 3, 4, 0 and a text, then a line with 5, 0, 2
    // and 1 after its first field, make question 3, standing, with four answers and those votes.
    for (std::string line; std::getline(in, line);) {
        const auto f = fields(line);
        if (f.at(0) == "Q") {
            last = f.at(4);
            // Questions are matched by text, because a compaction renumbers them. This only works
            // while no two share a text, so it is checked before the entry is overwritten.
            EXPECT_FALSE(snapshot.count(last)) << "question \"" << last << "\" is in the question file twice";
            snapshot[last] = Seen{std::stoi(f.at(1)), f.at(3) == "1", std::stoi(f.at(2)), std::nullopt};
        } else {
            std::vector<std::int64_t> counts;
            for (std::size_t i = 1; i < f.size(); ++i) counts.push_back(std::stoll(f[i]));
            snapshot[last].counts = counts;
        }
    }
    return snapshot;
}

// The two times are when the door got its lock and when it let go. The change happened somewhere
// between them, so the checks use whichever end suits the question asked.
struct Event {
    char kind;
    std::int64_t acquired, released;
    std::int32_t value;  // the answer of a vote, the answers of an added question
    std::string text;
};

// The times enclose the program's whole run. The results are read after it ended, while the door
// may already be casting new votes.
struct Night {
    std::int64_t started, ended;
    Snapshot results;
};

// Counts for a question as the door's events make them, from `base`:
// votes whose lock was released before `until`.
std::vector<std::int64_t> countsUntil(const std::vector<std::int64_t>& base, const std::vector<Event>& votes,
                                      const std::string& text, std::int64_t until) {
    std::vector<std::int64_t> counts = base;
    for (const auto& v : votes) {
        if (v.text != text || v.released >= until) continue;
        // Answers count from 1 and the list from 0. A vote for answer 3 on counts of 4 and 1 first
        // grows the list to 4, 1, 0 and then makes it 4, 1, 1. A value of 0 must not come here, as
        // a - 1 would wrap.
        const auto a = static_cast<std::size_t>(v.value);
        if (counts.size() < a) counts.resize(a, 0);
        ++counts[a - 1];
    }
    return counts;
}

// Brings counts to the question's number of answers so that two lists can be compared place by
// place: 4, 1, 1 becomes 4, 1 for two answers and 4, 1, 1, 0 for four. A negative number gives an
// empty list.
std::vector<std::int64_t> fitted(std::vector<std::int64_t> counts, std::int32_t answers) {
    counts.resize(static_cast<std::size_t>(std::max(answers, 0)), 0);
    return counts;
}

TEST(LiveDoor, EveryVoteIsCountedOnceUnderItsOwnQuestion) {
    ScratchDir dir;
    const auto board = dir.path() / "board";
    test::makeBoard(board,
                    {.questions = 40, .deletedEvery = 5, .slots = 150, .users = 100, .oldDisplays = true, .seed = 4});
    // The first night compacts the board and gives every question its display.
    ASSERT_EQ(test::runKwzmaint(board, {"1"}, dir.path()).exitStatus, 0);
    // Taken before the simulator starts, so every vote it logs comes on top of these counts.
    const Snapshot base = takeSnapshot(board, dir.path());

    test::ProcessOptions simOptions;
    simOptions.outPath = dir.path() / "sim.out";
    simOptions.errPath = dir.path() / "sim.err";
    const auto log = dir.path() / "door.log", stop = dir.path() / "STOP";
    const test::ProcessId sim = test::startProcess(
        {kDoorSim, "run", board.string(), "2", "4", "2026", log.string(), stop.string()}, simOptions);

    std::mt19937 random(1220);
    std::vector<Night> nights;
    for (int n = 0; n < 15; ++n) {
        // A pause of 30 to just under 150 ms lets the door act between nights. The seed is fixed,
        // but the two programs still interleave differently from run to run.
        test::sleepFor(std::chrono::microseconds(30000 + random() % 120000));
        Night night;
        night.started = now();
        const test::ProcessResult result = test::runKwzmaint(board, {"1"}, dir.path());
        night.ended = now();
        // EXPECT lets the loop go on after a failure; an ASSERT would leave the test before the
        // stop file is written, with the simulator still running.
        EXPECT_EQ(result.exitStatus, 0) << "night " << n << ": " << result.err;
        night.results = takeSnapshot(board, dir.path());
        nights.push_back(night);
    }
    // The order matters: ask the simulator to stop, wait for its end, and only then read the log,
    // which may still grow until it has.
    test::writeBytes(stop, "");
    const test::ProcessResult simEnd = test::waitForProcess(sim);
    const std::string doorLog = test::readBytes(log);
    EXPECT_EQ(simEnd.exitStatus, 0) << test::readBytes(dir.path() / "sim.err");

    // The night after the door went quiet counts everything.
    ASSERT_EQ(test::runKwzmaint(board, {"1"}, dir.path()).exitStatus, 0);
    const Snapshot last = takeSnapshot(board, dir.path());

    std::vector<Event> votes, added, deleted;
    std::stringstream in(doorLog);
    for (std::string line; std::getline(in, line);) {
        const auto f = fields(line);
        if (f.at(0) == "E") {
            ADD_FAILURE() << "the door saw: " << f.at(1);
            continue;
        }
        // A line starts with its kind and the two lock times and ends with the question's text.
        // Votes and added questions carry a value in field 4; a deletion has none, so its value
        // stays 0.
        Event e{f.at(0)[0], std::stoll(f.at(1)), std::stoll(f.at(2)), 0, f.back()};
        if (e.kind != 'D') e.value = std::stoi(f.at(4));
        (e.kind == 'V' ? votes : e.kind == 'A' ? added : deleted).push_back(e);
    }
    // With hardly any votes the checks below would pass without proving anything.
    ASSERT_GT(votes.size(), 200u) << "the door hardly voted";

    // Counts a deletion from the moment its lock was acquired, since the question may be gone from
    // then on. existedBy() waits for the release instead. Both lean the same way: a case in doubt
    // is not reported as a loss.
    const auto deletedBefore = [&](const std::string& text, std::int64_t until) {
        for (const auto& d : deleted) {
            if (d.text == text && d.acquired <= until) return true;
        }
        return false;
    };
    // A question added later, or one without counts in the base, starts from an empty list, which
    // countsUntil() grows as votes come.
    const auto baseCounts = [&](const std::string& text) {
        const auto found = base.find(text);
        return found != base.end() && found->second.counts ? *found->second.counts : std::vector<std::int64_t>{};
    };
    const auto existedBy = [&](const std::string& text, std::int64_t by) {
        if (base.count(text) && !base.at(text).deleted) return true;
        for (const auto& a : added) {
            if (a.text == text && a.released < by) return true;
        }
        return false;
    };
    std::vector<std::string> texts;
    for (const auto& [text, seen] : base) texts.push_back(text);
    for (const auto& a : added) texts.push_back(a.text);

    // Each night: the votes cast before it began are all counted, those
    // cast after it ended are not, and those in between either way.
    for (std::size_t n = 0; n < nights.size(); ++n) {
        const Night& night = nights[n];
        for (const std::string& text : texts) {
            SCOPED_TRACE("night " + std::to_string(n) + ", question \"" + text + "\"");
            const auto found = night.results.find(text);
            if (found == night.results.end()) {
                // A missing question is a failure only if it surely stood when the night began and
                // no deletion had started by the time it ended.
                EXPECT_FALSE(existedBy(text, night.started) && !deletedBefore(text, night.ended))
                    << "a question was lost";
                continue;
            }
            if (!found->second.counts) {
                // A question added while the night ran, or after it, may have no counts yet.
                EXPECT_FALSE(existedBy(text, night.started)) << "a question has no vote counts";
                continue;
            }
            const std::int32_t answers = found->second.totalAnswers;
            // With 5 votes in the base, 2 cast before the night and 1 while it ran, the result may
            // be 7 or 8: 6 means a lost vote, 9 one counted twice.
            const auto atLeast = fitted(countsUntil(baseCounts(text), votes, text, night.started), answers);
            const auto atMost = fitted(countsUntil(baseCounts(text), votes, text, night.ended), answers);
            const auto& counted = *found->second.counts;
            // Stops the test on a wrong length, because the loop below indexes three lists with
            // one number.
            ASSERT_EQ(counted.size(), static_cast<std::size_t>(answers));
            for (std::size_t a = 0; a < counted.size(); ++a) {
                EXPECT_GE(counted[a], atLeast[a]) << "votes for answer " << a + 1 << " were lost";
                EXPECT_LE(counted[a], atMost[a]) << "votes for answer " << a + 1 << " were counted twice";
            }
        }
    }

    // After the last night every vote ever cast is counted, exactly once.
    std::int64_t cast = 0, lost = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE("question \"" + text + "\"");
        // With INT64_MAX as the limit, a question deleted at any time is left out, and so is one
        // already deleted in the base.
        if (deletedBefore(text, INT64_MAX) || !existedBy(text, INT64_MAX)) continue;
        const auto found = last.find(text);
        ASSERT_NE(found, last.end()) << "a question was lost";
        ASSERT_TRUE(found->second.counts) << "a question has no vote counts";
        const auto expected = fitted(countsUntil(baseCounts(text), votes, text, INT64_MAX), found->second.totalAnswers);
        const auto& counted = *found->second.counts;
        EXPECT_EQ(counted, expected);
        // Starts from an empty base, so the total is of the simulator's votes and not of those the
        // board was made with.
        const auto mine = fitted(countsUntil({}, votes, text, INT64_MAX), found->second.totalAnswers);
        for (std::size_t a = 0; a < expected.size() && a < counted.size(); ++a) {
            cast += mine[a];
            // Only shortfalls add up, so a surplus elsewhere cannot hide one: 5 and 3 expected
            // against 6 and 2 counted is one vote lost.
            lost += std::max<std::int64_t>(expected[a] - counted[a], 0);
        }
    }
    std::int64_t duringNights = 0;
    for (const auto& v : votes) {
        for (const auto& night : nights) {
            // Two spans overlap when each begins no later than the other ends: a vote holding its
            // lock from 90 to 110 touches a night from 100 to 200.
            if (v.released >= night.started && v.acquired <= night.ended) ++duringNights;
        }
    }
    // These figures go into the test report and decide nothing; they show how much the door did
    // while nights ran.
    RecordProperty("votes cast while a night ran", std::to_string(duringNights));
    RecordProperty("votes cast on questions still standing", std::to_string(cast));
    RecordProperty("votes lost", std::to_string(lost));
    RecordProperty("votes cast in all", std::to_string(votes.size()));
    RecordProperty("questions added", std::to_string(added.size()));
    RecordProperty("questions deleted", std::to_string(deleted.size()));
}

}  // namespace
}  // namespace kwz
