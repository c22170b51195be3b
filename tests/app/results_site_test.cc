// --html DIR as a sysop uses it: the real program on a copy of the sample board.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/board_maker.h"
#include "support/file_system_abilities.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using kwz::test::pathsFile;
using kwz::test::readBytes;
using kwz::test::snapshot;
using kwz::test::treeDifference;
using kwz::test::writeBytes;

// A site's files without the lines that say when and how the figures were made.
kwz::test::Tree withoutWhenMade(kwz::test::Tree files) {
    // The tree was passed by value, so rewriting the bytes through the reference leaves the
    // caller's snapshot alone. File names are kept even if a file loses lines, so a page that only
    // one site has still shows as a difference.
    for (auto& [name, bytes] : files) {
        std::string kept;
        std::istringstream lines(bytes);
        for (std::string line; std::getline(lines, line);) {
            // A matching line is dropped whole, so whatever else the site writes on that line goes
            // uncompared too.
            if (line.starts_with("<p class=\"made\">") || line.find("\"madeAt\"") != std::string::npos ||
                line.find("\"countedByTheRun\"") != std::string::npos)
                continue;
            // getline takes the newline off, so it is put back here. A last line without one gains
            // it, on both sides of a comparison alike.
            kept += line + "\n";
        }
        bytes = kept;
    }
    return files;
}

// Each test starts from a fresh copy of the sample board. The site lies beside the board, not in
// it, so snapshots of the board never contain the site. The program is started in the board's
// directory, which is why "../site" on a command line and site() name the same place.
class ResultsSite : public ::testing::Test, protected kwz::test::BoardDirectory {
protected:
    void SetUp() override { copySampleBoard(); }
    fs::path site() const { return dir() / "site"; }
};

TEST_F(ResultsSite, AloneItReadsTheBoardAsItIsAndChangesNothingOnIt) {
    const auto before = snapshot(board());
    // No node number follows the option, so no nightly run takes place and the pages come from the
    // files as they stand.
    const auto result = runWords({"--html", site().string()});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The whole output is compared, so an additional line or a note about missing results would
    // fail here as well.
    EXPECT_EQ(result.out, "Results site of 4 questions written to " + (site() / "index.html").string() + "\n");
    EXPECT_EQ(treeDifference(snapshot(board()), before), "");
    // Question 4 is marked deleted; the others keep the numbers the door shows now.
    const auto pages = snapshot(site());
    for (const char* name :
         {".kwzmaint-site", "index.html", "question-1.html", "question-2.html", "question-3.html", "question-5.html",
          "q-which-evening-suits-the-weekly-chat-best-ec06e6c3.html", "results.json"}) {
        EXPECT_EQ(pages.count(name), 1u) << name;
    }
    // 1 marker + 1 index + 4 questions x 2 pages + 1 results.json = 11. The loop above names eight
    // of them; the other three permanent pages are held by this count alone.
    EXPECT_EQ(pages.size(), 11u) << "the marker, the index, two pages a question, results.json";
    EXPECT_EQ(runWords({"--html", site().string(), "--quiet"}).out, "");
}

TEST_F(ResultsSite, AloneItSaysWhichQuestionsHaveNoResultsYet) {
    fs::remove(board() / "MENUS" / "KWZR5.MNU");  // question 5 added since the last night
    const auto result = run("--html ../site");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The question without results is still one of the 4 and still gets its page; the bracket only
    // says how many of them lack figures.
    EXPECT_EQ(result.out, "Results site of 4 questions written to " + (site() / "index.html").string() +
                              " (1 without results yet: the nightly run has not counted them)\n");
    EXPECT_NE(readBytes(site() / "question-5.html").find("No results yet"), std::string::npos);
}

TEST_F(ResultsSite, AloneItGivesTheTimeTheNightlyRunCountedTheFiguresOrElseWhenItReadThem) {
    using namespace std::chrono;
    // sys_days is midnight UTC, so adding 4 hours and 30 minutes gives 04:30 UTC whatever time
    // zone the host is in, and the page's text can be spelled out in full below.
    const sys_seconds counted = sys_days{year{2024} / 3 / 15} + hours{4} + minutes{30};
    // Every results display gets the same time, so the expected date does not depend on which of
    // them the program asks.
    for (const auto& entry : fs::directory_iterator(board() / "MENUS")) {
        if (entry.path().filename().string().starts_with("KWZR")) kwz::test::setModificationTime(entry.path(), counted);
    }
    ASSERT_EQ(run("--html ../site").exitStatus, 0);
    EXPECT_NE(readBytes(site() / "question-1.html")
                  .find("Counted by the nightly run on <time datetime=\"2024-03-15T04:30:00Z\">15 March 2024, 04:30 "
                        "UTC</time>"),
              std::string::npos);
    // With the displays gone there is no file left whose time could stand for a nightly count.
    for (const auto& entry : fs::directory_iterator(board() / "MENUS")) {
        if (entry.path().filename().string().starts_with("KWZR")) fs::remove(entry.path());
    }
    ASSERT_EQ(run("--html ../site").exitStatus, 0);
    // The time is now that of the reading itself, which the test cannot know, so the match stops
    // where the date would begin.
    EXPECT_NE(readBytes(site() / "index.html").find("Read from the board's files on <time datetime=\""),
              std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(readBytes(site() / "results.json"))["countedByTheRun"], false);
}

TEST_F(ResultsSite, WithTheRunItShowsTheFiguresTheRunWroteAsTheBoardsFilesThenHoldThem) {
    // The trailing 1 asks for the nightly run as well, so this site is made along with the run,
    // while the second one below is made from the files alone. The two ways must agree on every
    // figure.
    const auto nightly = run("--report ../report.json --html ../site 1");
    ASSERT_EQ(nightly.exitStatus, 0) << nightly.err;
    EXPECT_NE(nightly.out.find("Results site of 4 questions written to " + (site() / "index.html").string()),
              std::string::npos)
        << nightly.out;
    // The same site again, read back from the files the run left, but for
    // when and how its figures were made.
    ASSERT_EQ(run("--html ../again").exitStatus, 0);
    EXPECT_EQ(treeDifference(withoutWhenMade(snapshot(dir() / "again")), withoutWhenMade(snapshot(site()))), "");

    // Every figure of the report, as the report rounds it (as the door does), is on its question's page.
    const auto report = nlohmann::json::parse(readBytes(dir() / "report.json"));
    // Fatal on purpose: with an empty list the loop below would pass without having compared
    // anything.
    ASSERT_EQ(report["questions"].size(), 4u);
    for (const auto& question : report["questions"]) {
        // The report carries the numbers as they are after the run, and the pages are named by
        // those same numbers.
        const std::string page =
            readBytes(site() / ("question-" + std::to_string(question["number"].get<int>()) + ".html"));
        SCOPED_TRACE(question["question"].get<std::string>());
        // Builds the two neighbouring table cells as one string, so a count is only accepted with
        // its own percentage right after it. Votes of 3 and 37.5 percent give a cell with 3
        // followed by one with 37.5%; a whole 25 is written 25.0%.
        const auto figures = [](long votes, double percent) {
            char percentText[32];
            std::snprintf(percentText, sizeof percentText, "%.1f", percent);
            return "<td class=\"num count\">" + std::to_string(votes) + "</td><td class=\"num percent\">" +
                   percentText + "%</td>";
        };
        for (const auto& answer : question["answers"]) {
            EXPECT_NE(page.find(figures(answer["votes"], answer["percent"])), std::string::npos) << answer;
        }
        EXPECT_NE(page.find(figures(question["notVoted"]["count"], question["notVoted"]["percent"])),
                  std::string::npos);
    }
}

TEST_F(ResultsSite, APermanentPageKeepsItsQuestionWhenTheRunRenumbersIt) {
    // Question 5 of the sample board becomes question 4 once the deleted 4 goes.
    ASSERT_EQ(run("--html ../site").exitStatus, 0);
    // The list is indexed by position, not by question number: entry 3 is the fourth question
    // shown, which carries number 5 because the deleted 4 is left out.
    const auto before = nlohmann::json::parse(readBytes(site() / "results.json"))["questions"];
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(before[3]["number"], 5);
    // This is the file name made for lasting links, not question-5.html; it has to stay the same
    // although the number changes.
    const std::string permanent = before[3]["page"];
    const std::string text = before[3]["question"];
    ASSERT_EQ(run("--html ../site 1").exitStatus, 0);
    const auto after = nlohmann::json::parse(readBytes(site() / "results.json"))["questions"];
    EXPECT_EQ(after[3]["number"], 4);
    EXPECT_EQ(after[3]["page"], permanent);
    EXPECT_EQ(after[3]["question"], text);
    EXPECT_NE(readBytes(site() / permanent).find("Question 4:"), std::string::npos);
    EXPECT_EQ(readBytes(site() / permanent), readBytes(site() / "question-4.html"));
    // A site written over an older one must also lose the pages it no longer has, or an old link
    // would show a question under a number it gave up.
    EXPECT_FALSE(fs::exists(site() / "question-5.html")) << "no question has that number now";
}

TEST_F(ResultsSite, TheSiteTitleIsTheBoardsDirectoryUnlessNamed) {
    ASSERT_EQ(run("--html ../site").exitStatus, 0);
    EXPECT_NE(readBytes(site() / "index.html").find("<a class=\"home\" href=\"index.html\">board</a>"),
              std::string::npos);
    // Given as separate words because the title contains spaces. Its angle brackets must come out
    // escaped in the pages but unchanged in results.json, where they have no special meaning.
    ASSERT_EQ(runWords({"--html", site().string(), "--site-title", "Night <Owl> BBS"}).exitStatus, 0);
    EXPECT_NE(readBytes(site() / "question-3.html").find("href=\"index.html\">Night &lt;Owl&gt; BBS</a>"),
              std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(readBytes(site() / "results.json"))["title"], "Night <Owl> BBS");
    // The 1 asks for an otherwise ordinary run, so the status 2 comes from the title option having
    // no site to go with.
    const auto alone = run("--site-title x 1");
    EXPECT_EQ(alone.exitStatus, 2);
    EXPECT_NE(alone.err.find("--site-title: goes only with --html"), std::string::npos) << alone.err;
}

TEST_F(ResultsSite, ARunThatDoesNotCompleteLeavesThePreviousSite) {
    // The run reads the paths file under its DOS name, rewritten here under the sample's.
    if (auto lacking = kwz::test::withoutOneFileUnderEverySpelling(board())) GTEST_SKIP() << *lacking;
    ASSERT_EQ(run("--html ../site 1").exitStatus, 0);
    const auto before = snapshot(site());
    // The board has no directory called NOWHERE, so the run ends with its fatal error; the site
    // must be left exactly as the first run made it.
    writeBytes(board() / "syspaths.cfg", pathsFile("NOWHERE", "MENUS"));
    const auto fatal = run("--html ../site 1");
    EXPECT_EQ(fatal.exitStatus, 1);
    EXPECT_NE(fatal.err.find("the run did not complete, so " + site().string() + " keeps the site it had"),
              std::string::npos)
        << fatal.err;
    EXPECT_EQ(treeDifference(snapshot(site()), before), "");
}

TEST_F(ResultsSite, ADirectoryThatIsNoSiteOfOursIsRefusedBeforeAnythingChanges) {
    // An index.html without the marker file beside it: the marker is what tells a site the program
    // may replace from somebody's own pages.
    writeBytes(site() / "index.html", "the board's own home page");
    const auto board0 = snapshot(board());
    const auto site0 = snapshot(site());
    // Both forms are tried because the second would also change the board. The refusal has to come
    // before the run, which the board's snapshot shows.
    for (const char* arguments : {"--html ../site", "--html ../site 1"}) {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments;
        EXPECT_NE(result.err.find("holds no .kwzmaint-site"), std::string::npos) << result.err;
        EXPECT_EQ(treeDifference(snapshot(board()), board0), "") << arguments << ": the run did not start";
        EXPECT_EQ(treeDifference(snapshot(site()), site0), "") << arguments;
    }
}

TEST_F(ResultsSite, AloneWhereNoBoardIsItKeepsTheSiteAndCreatesNothing) {
    ASSERT_EQ(run("--html ../site").exitStatus, 0);
    const auto before = snapshot(site());
    const fs::path elsewhere = dir() / "home";
    fs::create_directory(elsewhere);
    // The program's output is kept in dir(), not in the directory it is started in, so the check
    // for an empty directory below sees only what the program itself made there.
    const auto result = kwz::test::runKwzmaint(elsewhere, {"--html", site().string()}, dir());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("neither syspaths.cfg nor KWZVOTE.QTN is there"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(site().string() + " keeps the site it had"), std::string::npos) << result.err;
    EXPECT_EQ(treeDifference(snapshot(site()), before), "");
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing made where the board was looked for";
}

TEST_F(ResultsSite, WithARunThatFoundNoBoardTheSiteStays) {
    ASSERT_EQ(run("--html ../site 1").exitStatus, 0);
    const auto before = snapshot(site());
    const fs::path elsewhere = dir() / "home";
    fs::create_directory(elsewhere);
    const auto result = kwz::test::runKwzmaint(elsewhere, {"--html", site().string(), "1"}, dir());
    // With a node number a missing board ends with status 4, where the site alone gives 1; in both
    // cases the old pages stay.
    EXPECT_EQ(result.exitStatus, 4) << result.err;
    EXPECT_NE(result.err.find("the run found no board, so " + site().string() + " keeps the site it had"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(treeDifference(snapshot(site()), before), "");
}

TEST_F(ResultsSite, ColoursAreTheTableOfShowAsColorsChangesIt) {
    // Code 1 sets the colour of the labels and B that of the counts. Bold is no colour, so it has
    // to arrive as a font rule of its own.
    ASSERT_EQ(run("--html ../site --colors 1=red,B=bold-yellow").exitStatus, 0);
    const std::string index = readBytes(site() / "index.html");
    EXPECT_NE(index.find("--label: #ef5350;"), std::string::npos);
    EXPECT_NE(index.find("--count: #d7a72a;"), std::string::npos);
    EXPECT_NE(index.find(".count { font-weight: bold; }"), std::string::npos);
}

TEST_F(ResultsSite, OptionsThatCannotGoWithItExitTwoTouchingNothing) {
    const auto before = snapshot(board());
    // The last entry lacks its directory. --report is refused here only for want of a run: an
    // earlier test uses it together with --html and a node number.
    for (const char* arguments : {"--html ../site --dry-run 1", "--html ../site --show 3", "--html ../site --check 1",
                                  "--html ../site --report r.json", "--html ../site --lock-timeout 5", "--html"}) {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments;
        EXPECT_FALSE(result.err.empty()) << arguments;
    }
    EXPECT_FALSE(fs::exists(site()));
    // r.json is a relative name and would land in the board's directory, so this comparison would
    // also show a report written by mistake.
    EXPECT_EQ(treeDifference(snapshot(board()), before), "");
}

}  // namespace
