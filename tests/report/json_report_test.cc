/*
 * Runs the nightly maintenance on a board in memory and checks the JSON document that JsonReport
 * makes from the run's events. The report has to be listening before the run starts; its document
 * is asked for afterwards, with the run's outcome and context. The document is written out as
 * bytes and parsed again before it is checked, so the tests see what a reader would. Other tests
 * reword the steps on their way to the report, turn board bytes into UTF-8, and hold the
 * document's fields against the table in the README.
 */
#include "report/json_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "questions/observer_fanout.h"
#include "support/test_board.h"
#include "testing/fake_clock.h"

namespace kwz {
namespace {

using test::pathsField;

using nlohmann::json;
using test::TestBoard;

// sys_days counts in UTC, so the expected times do not depend on the machine's time zone. The 250
// milliseconds show that fractions of a second reach the report.
const std::chrono::system_clock::time_point kStart = std::chrono::sys_days{std::chrono::year{2024} / 3 / 15} +
                                                     std::chrono::hours{4} + std::chrono::minutes{30} +
                                                     std::chrono::milliseconds{250};

// A board with three questions, the second marked deleted, and two stale
// vote-count files; the run's events go to the report under test.
struct ReportBoard : TestBoard {
    // The members, report among them, are already built when this body runs, so the report can be
    // registered here, ahead of any event of the run.
    ReportBoard() {
        stack.listen(report);
        put("syspaths.cfg", pathsField("") + pathsField("") + pathsField("DATA") + pathsField("") +
                                pathsField("MENUS") + std::string(160, ' '));
        // A hex escape runs on for as long as hex digits follow. R is not one, so \x9a stays a
        // single byte; a letter from A to F there would need the string split.
        putUsers({"ALICE", "B\x9aRGER \x01"});
        // The last argument is the number of the user who asked: question 1 names user 2, the
        // second name above.
        putQuestions({question("Which colour?", "010124", 2, 2), question("Gone", "      ", 2, 1),
                      question("Caf\x82 or tea?", "020224", 2, 9)});  // user 9: past the user file
        // One record each: two votes for answer 1, one for answer 2, and a 0 for a slot with no
        // vote.
        putAnswers(1, {1, 2, 0, 1});
        putMenu(1, {"Red", "Blue \xb0"});
        putAnswers(2, {1});
        putMenu(2, {"A", "B"});
        putAnswers(3, {2, 2, 2});
        putMenu(3, {"Coffee", "Tea"});
        put("DATA/KWZR1.RND", "old");
        put("DATA/KWZR9.RND", "old");
    }

    // The defaults make a real run as node 1. The dryRun argument reaches only the run: the report
    // has its own flag, fixed when it is built, so a marked dry run needs another JsonReport.
    json run(const std::string& tail = "1", LockOptions lock = {}, bool dryRun = false) {
        const RunOutcome outcome = runNightly(ctx, clock, NightlyRunOptions{tail, lock, dryRun});
        // The document as a reader gets it: written out and parsed back.
        return json::parse(reportBytes(report.document(outcome, ctx)));
    }

    test::FakeClock clock;
    // Declared before report, whose clock function reads it, so that it is 0 by the time report
    // can call that function.
    int wallReads = 0;
    // Each reading of the wall clock is 5 seconds after the last: the first gives 04:30:00.250,
    // the second 04:30:05.250. The function holds this board's address, so a copy of the board
    // would go on using the first one's counter.
    JsonReport report{clock, [this] { return kStart + std::chrono::seconds(5 * wallReads++); }, false};
};

// A percentage too wide for the display's field is shown with a leading %
// (many more empty slots than users); the report still gives its number.
TEST(JsonReport, PercentagesReachTheReportAsNumbersInEveryFormTheDisplayShows) {
    // The percentage is of the users, not of the vote records: 1 empty slot among 2 users is 50,
    // 19 are 950, 20 are 1000 and 2000 are 100000.
    const struct {
        std::size_t emptySlots;  // beside one vote, among the board's 2 users
        double percent;
    } cases[] = {{1, 50.0}, {19, 950.0}, {20, 1000.0}, {2000, 100000.0}};
    for (const auto& c : cases) {
        ReportBoard board;
        // One more record than there are empty slots: the first becomes the only vote, the others
        // stay 0.
        std::vector<std::int16_t> votes(c.emptySlots + 1, 0);
        votes[0] = 1;
        board.putAnswers(1, votes);
        const json doc = board.run();
        EXPECT_EQ(doc["questions"][0]["notVoted"]["count"], c.emptySlots);
        EXPECT_EQ(doc["questions"][0]["notVoted"]["percent"], c.percent) << c.emptySlots;
    }
}

TEST(JsonReport, CompletedRunDescribesEveryStepQuestionAndFile) {
    ReportBoard board;
    const json doc = board.run();

    EXPECT_EQ(doc["program"], "kwzmaint");
    EXPECT_EQ(doc["version"], KWZ_VERSION);
    EXPECT_EQ(doc["dryRun"], false);
    EXPECT_EQ(doc["status"], "completed");
    EXPECT_EQ(doc["exitStatus"], 0);
    EXPECT_TRUE(doc["message"].is_null());
    EXPECT_EQ(doc["node"], 1);
    EXPECT_EQ(doc["startTime"], "2024-03-15T04:30:00.250Z");
    EXPECT_EQ(doc["endTime"], "2024-03-15T04:30:05.250Z");
    // The duration comes from the fake clock, which did not move as there was no lock to wait for.
    // That is why it is 0 while the wall clock times above lie 5 seconds apart.
    EXPECT_EQ(doc["durationSeconds"], 0.0);
    EXPECT_EQ(doc["directories"], json::parse(R"({
        "data": {"dos": "DATA\\", "fullForm": "C:\\BOARD\\DATA\\", "host": "/board/DATA"},
        "menu": {"dos": "MENUS\\", "fullForm": "C:\\BOARD\\MENUS\\", "host": "/board/MENUS"}})"));
    // 0.0 says that the lock was free at once; a run that never came to waiting has null here
    // instead.
    EXPECT_EQ(doc["lock"], json::parse(R"({"waitSeconds": 0.0, "heldBy": null, "keptForNextRun": false})"));
    EXPECT_EQ(doc["oldVoteCountsDeleted"], json::parse(R"([
        {"dos": "C:\\BOARD\\DATA\\KWZR1.RND", "host": "/board/DATA/KWZR1.RND"},
        {"dos": "C:\\BOARD\\DATA\\KWZR9.RND", "host": "/board/DATA/KWZR9.RND"}])"));
    // Question 2's menu and vote files are deleted, and question 3's files take over their names.
    // The deletions of old vote counts are listed apart, above, and must not turn up in
    // filesDeleted.
    EXPECT_EQ(doc["compaction"], json::parse(R"({
        "finished": true, "questionsBefore": 3, "questionsAfter": 2, "removed": [2],
        "kept": [{"oldNumber": 1, "newNumber": 1}, {"oldNumber": 3, "newNumber": 2}],
        "filesDeleted": [{"dos": "C:\\BOARD\\MENUS\\KWZV2.MNU", "host": "/board/MENUS/KWZV2.MNU"},
                         {"dos": "C:\\BOARD\\DATA\\KWZVANSR.2", "host": "/board/DATA/KWZVANSR.2"}],
        "filesRenamed": [{"from": "C:\\BOARD\\MENUS\\KWZV3.MNU", "to": "C:\\BOARD\\MENUS\\KWZV2.MNU",
                          "fromHost": "/board/MENUS/KWZV3.MNU", "toHost": "/board/MENUS/KWZV2.MNU"},
                         {"from": "C:\\BOARD\\DATA\\KWZVANSR.3", "to": "C:\\BOARD\\DATA\\KWZVANSR.2",
                          "fromHost": "/board/DATA/KWZVANSR.3", "toHost": "/board/DATA/KWZVANSR.2"}]})"));
    ASSERT_EQ(doc["questions"].size(), 2u);
    // Code page 437 bytes arrive as the glyphs the PC shows: 0x9A Ü, 0x01 ☺, 0xB0 ░, 0x82 é.
    EXPECT_EQ(doc["questions"][0], json::parse(R"({
        "number": 1, "dateEntered": "010124", "author": "BÜRGER ☺", "question": "Which colour?",
        "users": 2, "voteRecords": 4, "notVoted": {"count": 1, "percent": 50.0},
        "answers": [{"number": 1, "text": "Red", "votes": 2, "percent": 66.7},
                    {"number": 2, "text": "Blue ░", "votes": 1, "percent": 33.3}]})"))
        << doc["questions"][0].dump(2);
    EXPECT_EQ(doc["questions"][1]["number"], 2);
    EXPECT_EQ(doc["questions"][1]["question"], "Café or tea?");
    EXPECT_EQ(doc["questions"][1]["author"], "") << "a user record past the end reads as zero bytes";
    // All three records of the old question 3 chose answer 2, so its votes moved along with its
    // text.
    EXPECT_EQ(doc["questions"][1]["answers"][1]["percent"], 100.0);
    EXPECT_EQ(doc["warnings"], json::array());
    std::vector<std::string> steps;
    // The order counts as well as the wording: the lock is taken before the first deletion and
    // removed last.
    for (const auto& step : doc["steps"]) steps.push_back(step["description"]);
    EXPECT_EQ(steps, (std::vector<std::string>{"Reading syspaths.cfg", "Waiting for the node lock",
                                               "Deleting the old vote-count files", "Compacting the question file",
                                               "Tallying the questions", "Removing the node lock"}));
    EXPECT_TRUE(doc["error"].is_null());
}

TEST(JsonReport, FatalRunNamesTheErrorItsMeaningOperationAndFile) {
    ReportBoard board;
    // refused from the second question on (the first tally looks for the file, then opens it)
    board.fs.injectFault({FsOp::Open, "USERFILE.DAT", EACCES, 2, -1});
    const json doc = board.run();

    EXPECT_EQ(doc["status"], "fatal");
    EXPECT_EQ(doc["exitStatus"], 1);
    EXPECT_TRUE(doc["message"].is_string());
    const json& error = doc["error"];
    // The host's EACCES appears twice: as code 75 with its meaning, and in the host's own words in
    // hostError.
    EXPECT_EQ(error["code"], 75);
    EXPECT_EQ(error["meaning"], "Path/File access error");
    EXPECT_TRUE(error["operation"].is_string());
    EXPECT_EQ(error["file"], "C:\\BOARD\\DATA\\USERFILE.DAT");
    EXPECT_EQ(error["hostPath"], "/board/DATA/USERFILE.DAT");
    EXPECT_EQ(error["hostError"], "Permission denied");
    // Compared as a whole, down to the two blanks on each side of the number.
    EXPECT_EQ(error["fatalLine"], "Unexpected Error Number  75  Has Occured!");
    EXPECT_EQ(doc["compaction"]["finished"], true);
    ASSERT_EQ(doc["questions"].size(), 1u) << "question 1 was done before question 2 failed";
    EXPECT_EQ(doc["questions"][0]["number"], 1);
    // An error while tallying still gives the lock back, so the next run does not find it held.
    EXPECT_EQ(doc["lock"]["keptForNextRun"], false);
}

TEST(JsonReport, ARunStoppedBeforeTheCompactionHasNoCompactionAndNoLockWait) {
    ReportBoard board;
    // Replaces the paths file with one whose data directory does not exist; the menu directory is
    // still good, so only one of the two host paths is null.
    board.put("syspaths.cfg",
              pathsField("") + pathsField("") + pathsField("NOWHERE") + pathsField("") + pathsField("MENUS"));
    const json doc = board.run();

    EXPECT_EQ(doc["status"], "fatal");
    EXPECT_EQ(doc["error"]["code"], 76);
    // Null means that the compaction never began. One that began and failed is an object with
    // finished false.
    EXPECT_TRUE(doc["compaction"].is_null());
    EXPECT_TRUE(doc["directories"]["data"]["host"].is_null()) << "no such directory";
    EXPECT_EQ(doc["directories"]["data"]["dos"], "NOWHERE\\");
    EXPECT_EQ(doc["directories"]["menu"]["host"], "/board/MENUS");
    // An empty list, not null, so a reader can loop over it without asking how far the run came.
    EXPECT_EQ(doc["oldVoteCountsDeleted"], json::array());
}

TEST(JsonReport, ARunWithoutSyspathsCfgWarnsThatItMayBeInTheWrongDirectory) {
    ReportBoard board;
    // Without the paths file the board's files are looked for in /board itself. KWZVOTE.QTN lies
    // in DATA, so it is not found either, and both warnings follow.
    ASSERT_EQ(board.fs.remove("/board/syspaths.cfg"), 0);
    const json doc = board.run();

    // A timer must not count a night that maintained nothing as a success.
    EXPECT_EQ(doc["status"], "noBoard") << doc["message"];
    EXPECT_EQ(doc["exitStatus"], 4);
    EXPECT_EQ(doc["message"],
              "no board in /board: neither syspaths.cfg nor KWZVOTE.QTN was there, so nothing was maintained");
    // Each warning with a stable code beside its text, so monitoring need not match texts.
    EXPECT_EQ(doc["warnings"], json::parse(R"json([
        {"code": "paths-file-missing",
         "text": "syspaths.cfg was missing in /board: created it empty, so every file of the board is taken from that directory"},
        {"code": "question-file-missing",
         "text": "no KWZVOTE.QTN in /board either: is this the board's directory? (there were no questions to maintain)"}])json"));
}

TEST(JsonReport, AMissingUserFileIsOneWarningWithItsCode) {
    ReportBoard board;
    ASSERT_EQ(board.fs.remove("/board/DATA/USERFILE.DAT"), 0);
    const json doc = board.run();
    // Two questions are tallied without the user file, yet the warning comes once and not once for
    // each question.
    ASSERT_EQ(doc["warnings"].size(), 1u) << doc["warnings"];
    EXPECT_EQ(doc["warnings"][0]["code"], "user-file-missing");
    EXPECT_TRUE(doc["warnings"][0]["text"].get<std::string>().starts_with("C:\\BOARD\\DATA\\USERFILE.DAT was missing"));
}

TEST(JsonReport, LockWaitIsTimedFromTheWaitToHoldingTheLock) {
    ReportBoard board;
    board.put("DATA/FILELOCK.KWZ", "2\r\n");
    int pauses = 0;
    // Called during each pause of the fake clock. The lock goes away in the second pause, so the
    // run has to wait at least twice before it can go on.
    board.clock.duringPause = [&] {
        if (++pauses == 2) {  // node 2 is done
            EXPECT_EQ(board.fs.remove("/board/DATA/FILELOCK.KWZ"), 0);
        }
    };
    const json doc = board.run();

    EXPECT_EQ(doc["status"], "completed") << doc["message"];
    EXPECT_GT(board.clock.pausedSeconds(), 0);
    EXPECT_EQ(doc["lock"]["waitSeconds"], static_cast<double>(board.clock.pausedSeconds()));
    // Only the pauses move the fake clock, so the whole run lasts exactly as long as the wait for
    // the lock.
    EXPECT_EQ(doc["durationSeconds"], static_cast<double>(board.clock.pausedSeconds()));
}

TEST(JsonReport, LockTimeoutNamesTheHolder) {
    ReportBoard board;
    board.put("DATA/FILELOCK.KWZ", "2\r\n");
    // Nothing removes node 2's lock here, so only the 5 second limit ends the wait.
    const json doc = board.run("1", LockOptions{std::chrono::seconds(5)});

    EXPECT_EQ(doc["status"], "lockTimeout");
    EXPECT_EQ(doc["exitStatus"], 3);
    EXPECT_EQ(doc["lock"]["heldBy"], 2);
    // At least the limit, not exactly: the time moves by whole pauses, and the last one may go
    // past it.
    EXPECT_GE(doc["lock"]["waitSeconds"].get<double>(), 5.0);
    EXPECT_TRUE(doc["compaction"].is_null());
    EXPECT_TRUE(doc["error"].is_null());
    EXPECT_NE(doc["message"].get<std::string>().find("node 2"), std::string::npos);
}

TEST(JsonReport, DryRunIsMarkedAndWaitsForNoLock) {
    ReportBoard board;
    // The board's own report was built for a real run, so a second one is built with its dry-run
    // flag set. Its wall clock stands still, as no times are checked here.
    JsonReport dryReport(
        board.clock, [] { return kStart; }, true);
    // The run has to use the context returned here, for that is the one whose events go to
    // dryReport.
    RunContext& ctx = board.listenWith(dryReport);
    const RunOutcome outcome = runNightly(ctx, board.clock, NightlyRunOptions{"1", {}, true});
    const json doc = json::parse(reportBytes(dryReport.document(outcome, ctx)));

    EXPECT_EQ(doc["dryRun"], true);
    // Null and not 0.0, so a reader can tell that there was no waiting from a lock that was free
    // at once.
    EXPECT_TRUE(doc["lock"]["waitSeconds"].is_null());
    EXPECT_EQ(doc["compaction"]["removed"], json::parse("[2]"));
}

// Hands every event on, each step's text reworded.
class RewordedSteps : public ObserverFanout {
public:
    // The phase is passed on untouched and only the text is replaced. The count goes up before it
    // is used, so the first step is "step 1" and steps[1] in the document is "step 2".
    void onStep(RunPhase phase, std::string_view /*description*/) override {
        ObserverFanout::onStep(phase, "step " + std::to_string(++steps_));
    }

private:
    int steps_ = 0;
};

// The document is taken by value, so the caller's copy keeps its descriptions for the check that
// follows.
json withoutStepTexts(json doc) {
    for (auto& step : doc["steps"]) step.erase("description");
    return doc;
}

// The report follows the run by the phase each step carries: a step
// reworded changes its text in the report and nothing else (the lock wait's
// time, which deletions were old vote counts, whether the compaction ran
// and finished).
TEST(JsonReport, FollowsTheRunByTheStepsPhasesNotByTheirWording) {
    const struct {
        const char* name;
        // Run on two boards for each case, so it must set up both alike and keep nothing between
        // the calls.
        std::function<void(ReportBoard&)> arrange;
        bool compactionFinished;
    } cases[] = {
        {"completed after waiting for node 2's lock",
         [](ReportBoard& b) {
             b.put("DATA/FILELOCK.KWZ", "2\r\n");
             // The count lives inside the function object, so each board counts its own pauses
             // from 0. One shared between the boards would be past 2 for the second board, whose
             // lock would then never go away.
             b.clock.duringPause = [&b, pauses = 0]() mutable {
                 if (++pauses == 2) {
                     EXPECT_EQ(b.fs.remove("/board/DATA/FILELOCK.KWZ"), 0);
                 }
             };
         },
         true},
        {"failed inside the compaction",
         [](ReportBoard& b) {
             // Refused renames stop the compaction after it has begun, which gives an object with
             // finished false, not null.
             b.fs.injectFault({FsOp::Rename, "", EACCES, 0, -1});
         },
         false},
    };
    for (const auto& c : cases) {
        ReportBoard plain;
        c.arrange(plain);
        const json expected = plain.run();
        // Makes sure that the case went the way it was meant to; two runs that both stopped early
        // for another reason would also compare equal.
        ASSERT_EQ(expected["compaction"]["finished"], c.compactionFinished) << c.name;

        ReportBoard reworded;
        c.arrange(reworded);
        RewordedSteps steps;
        steps.add(reworded.report);
        // Built by hand from the board's own files and console, with steps as the observer.
        // Calling run() would send the steps to the report in their usual wording.
        RunContext ctx{reworded.files, reworded.console, steps};
        const RunOutcome outcome = runNightly(ctx, reworded.clock, NightlyRunOptions{"1", {}, false});
        const json doc = json::parse(reportBytes(reworded.report.document(outcome, ctx)));

        // Times can be compared too: each board has its own fake clock and counts its wall clock
        // readings from 0.
        EXPECT_EQ(withoutStepTexts(doc), withoutStepTexts(expected)) << c.name;
        EXPECT_EQ(doc["steps"][1]["description"], "step 2") << c.name;
    }
}

TEST(JsonReport, EveryByteOfTheBoardsTextsGivesValidJson) {
    std::string everyByte;
    // An int can reach 256 and end the loop, where an unsigned char would wrap to 0 and go on for
    // ever. The zero byte is left out here and has its own check below.
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::string text = reportText(everyByte);
    EXPECT_NO_THROW(json(text).dump()) << "dump throws on invalid UTF-8";
    // Control bytes give the glyphs of code page 437, not control characters: 0x0D is a note, 0x1B
    // an arrow. 0xFF is the no-break space.
    EXPECT_EQ(reportText("\x01\x0d\x1b\x7f\x80\xff"), "☺♪←⌂Ç\u00a0");
    // The length is given because a string made from the literal alone would end at the zero byte.
    // That byte comes out as a blank.
    EXPECT_EQ(reportText(std::string("a\0b", 3)), "a b");
}

// Every field path of a document: objects by their keys, lists of objects
// as name[]; a list of numbers or texts is one field.
void collectFields(const json& value, const std::string& path, std::set<std::string>& fields);

// Calls collectFields for each member, which calls back here for objects inside it. An answer's
// votes are reached as questions, then questions[].answers, then questions[].answers[].votes.
void collectMembers(const json& object, const std::string& prefix, std::set<std::string>& fields) {
    for (const auto& [key, child] : object.items()) collectFields(child, prefix + key, fields);
}

void collectFields(const json& value, const std::string& path, std::set<std::string>& fields) {
    // The path is noted whatever the value is, so a null or an empty list still counts as a field.
    // What would lie inside it is not seen, though: a null compaction gives only "compaction".
    fields.insert(path);
    if (value.is_object()) collectMembers(value, path + ".", fields);
    if (value.is_array()) {
        for (const auto& element : value) {
            if (element.is_object()) collectMembers(element, path + "[].", fields);
        }
    }
}

// The fields README's table of the report lists.
std::set<std::string> documentedFields() {
    // If the file cannot be opened, the loop reads nothing and the set stays empty, which the
    // caller's first check reports.
    std::ifstream readme(std::string(KWZ_EXAMPLES_DIR) + "/../README.md");
    std::set<std::string> fields;
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        // Every heading sets this anew, so the next one after the table's ends the search. The
        // heading must match exactly, without blanks at its end.
        if (line.starts_with("#")) inTable = line == "### Fields of the report";
        if (!inTable || !line.starts_with("| `")) continue;
        // The name starts at position 3, after the bar, the blank and the opening quote mark, and
        // runs to the closing mark. A row whose first cell holds more than the name is passed
        // over.
        const auto end = line.find("` |", 3);
        if (end != std::string::npos) fields.insert(line.substr(3, end - 3));
    }
    return fields;
}

TEST(JsonReport, EveryFieldIsDocumentedInTheReadmeAndEveryDocumentedFieldIsThere) {
    const std::set<std::string> documented = documentedFields();
    ASSERT_FALSE(documented.empty()) << "no table under \"### Fields of the report\" in README.md";

    // One run cannot show every field: the completed one fills the compaction, the fatal one fills
    // error, and the one without a user file puts an entry in warnings.
    ReportBoard completed;
    ReportBoard fatal;
    // One open is let through, the look for the file, so the first question's tally already fails.
    fatal.fs.injectFault({FsOp::Open, "USERFILE.DAT", EACCES, 1, -1});
    ReportBoard timedOut;
    timedOut.put("DATA/FILELOCK.KWZ", "2\r\n");
    ReportBoard warned;
    ASSERT_EQ(warned.fs.remove("/board/DATA/USERFILE.DAT"), 0);
    const json documents[] = {completed.run(), fatal.run(), timedOut.run("1", LockOptions{std::chrono::seconds(1)}),
                              warned.run()};

    std::set<std::string> seen;
    for (const auto& doc : documents) {
        std::set<std::string> fields;
        collectMembers(doc, "", fields);
        // Checked for each document by itself, so a field that only one kind of run writes must be
        // in the table too.
        for (const auto& f : fields) EXPECT_TRUE(documented.contains(f)) << f << " is not in README's table";
        seen.insert(fields.begin(), fields.end());
    }
    // The other direction needs all the runs together: a documented field may be absent from some
    // of them, but not from all.
    for (const auto& f : documented) EXPECT_TRUE(seen.contains(f)) << f << " is documented but never written";
}

}  // namespace
}  // namespace kwz
