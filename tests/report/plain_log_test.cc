/*
 * Drives PlainLog through the events of a nightly run and compares what lands on its two streams,
 * character by character. Progress goes to the output stream and errors to the error stream, while
 * the quiet and alertsToErrors settings decide where warnings and alerts go. Most tests give each
 * stream its own string; the holding tests join both in a SharedFile, because the order between
 * the streams can be seen only there. The log also keeps running totals between begin and end,
 * which the closing line reports.
 */
#include "report/plain_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <streambuf>
#include <string>

namespace kwz {
namespace {

// GoogleTest builds a new fixture for each test, so both streams start empty and the whole text
// can be compared.
struct LogFixture : ::testing::Test {
    std::ostringstream out;
    std::ostringstream errors;
};

// The figures fit together: 4 + 2 + 1 votes and 5 not voted make the 12 records, and 4 of 7 votes
// is 57.14 percent. Tests that change a copy keep the remaining figures, so their expected lines
// still say 12 records.
TallySummary workedExample() {
    TallySummary s;
    s.number = 3;
    s.dateEntered = "031596";
    s.questionText = "Which evening suits the weekly chat best?";
    s.notVotedCount = 5;
    s.voteRecords = 12;
    s.userCount = 20;
    s.answers = {{"Monday", 4, 57.14f}, {"Wednesday", 2, 28.57f}, {"Friday", 1, 14.29f}};
    return s;
}

TEST_F(LogFixture, OneLinePerStepAndPerQuestion) {
    PlainLog log(out, errors);
    log.onStep(RunPhase::Compaction, "compacting the questions");
    // A question that keeps its number gives no line; the later call with 3 and 2 does, as the
    // number changes.
    log.onQuestionKept(1, 1);
    log.onQuestionRemoved(2);
    // Deleted and renamed files leave no trace in the expected text: the question lines already
    // tell what became of them.
    log.onFileDeleted("MENUS\\KWZV2.MNU", "/srv/bbs/MENUS/KWZV2.MNU");
    log.onQuestionKept(3, 2);
    log.onFileRenamed("DATA\\KWZVANSR.3", "/srv/bbs/DATA/KWZVANSR.3", "DATA\\KWZVANSR.2", "/srv/bbs/DATA/KWZVANSR.2");
    log.onQuestionTallied(workedExample());
    TallySummary empty;
    empty.number = 4;
    // The escape byte has to come out as the four visible characters \x1b, or a terminal showing
    // the log would obey it and change colour.
    empty.questionText = "No answers \x1b[31myet";
    log.onQuestionTallied(empty);
    // The first argument is a key for the kind of warning; the line carries just the second.
    log.onWarning("shared-answers-files", "numbers above 999 share answers files");

    EXPECT_EQ(out.str(),
              "compacting the questions\n"
              "question 2: deleted, removed with its files\n"
              "question 3: renumbered 2\n"
              "question 3: 12 records, 3 answers (votes 4, 2, 1), 5 not voted: "
              "\"Which evening suits the weekly chat best?\"\n"
              "question 4: 0 records, 0 answers, 0 not voted: \"No answers \\x1b[31myet\"\n"
              "warning: numbers above 999 share answers files\n");
    EXPECT_EQ(errors.str(), "");
}

TEST_F(LogFixture, FatalLineVerbatimWithItsDetailOnTheErrorStream) {
    PlainLog log(out, errors);
    // Message and detail become two lines, each with the program's prefix, and the double spaces
    // around the error number must survive.
    log.fatal("Unexpected Error Number  70  Has Occured!",
              "open DATA\\KWZVOTE.QTN (/srv/bbs/DATA/KWZVOTE.QTN): Permission denied");
    log.error("lock held by node 2 for 600 seconds; nothing was changed");

    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(errors.str(),
              "kwzmaint: Unexpected Error Number  70  Has Occured!\n"
              "kwzmaint: open DATA\\KWZVOTE.QTN (/srv/bbs/DATA/KWZVOTE.QTN): Permission denied\n"
              "kwzmaint: lock held by node 2 for 600 seconds; nothing was changed\n");
}

// Cron mails what reaches the error stream: quiet drops the progress, never
// a warning.
TEST_F(LogFixture, QuietPrintsNothingButErrorsAndWarnings) {
    PlainLog log(out, errors, /*quiet=*/true);
    log.onStep(RunPhase::Compaction, "compacting the questions");
    log.onQuestionRemoved(2);
    log.onQuestionKept(3, 2);
    log.onQuestionTallied(workedExample());
    // Quiet moves a warning to the other stream and adds the prefix: "warning: ..." on out becomes
    // "kwzmaint: warning: ..." on errors.
    log.onWarning("shared-answers-files", "numbers above 999 share answers files");
    log.fatal("Unexpected Error Number  61  Has Occured!", "write DATA\\KWZR3.RND: No space left on device");

    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(errors.str(),
              "kwzmaint: warning: numbers above 999 share answers files\n"
              "kwzmaint: Unexpected Error Number  61  Has Occured!\n"
              "kwzmaint: write DATA\\KWZR3.RND: No space left on device\n");
}

// An alert (the run worked on a directory that may not be the board's) is
// heard in cron even with --quiet; on a terminal the screen's end lists it.
TEST_F(LogFixture, AlertsReachTheErrorStreamEvenWhenQuiet) {
    // Both rounds expect the same text, so an alert's stream does not depend on quiet while
    // alertsToErrors keeps its default.
    for (const bool quiet : {false, true}) {
        std::ostringstream alertOut;
        std::ostringstream alertErrors;
        PlainLog log(alertOut, alertErrors, quiet);
        log.onAlert("paths-file-missing", "syspaths.cfg was missing in /tmp/x");
        EXPECT_EQ(alertOut.str(), "") << quiet;
        EXPECT_EQ(alertErrors.str(), "kwzmaint: warning: syspaths.cfg was missing in /tmp/x\n") << quiet;
    }
    // With alertsToErrors off, even the warning that quiet would otherwise send to the error
    // stream is dropped, so nothing is written across the screen.
    PlainLog underTheScreen(out, errors, /*quiet=*/true, /*alertsToErrors=*/false);
    underTheScreen.onAlert("paths-file-missing", "syspaths.cfg was missing in /tmp/x");
    underTheScreen.onWarning("question-file-kept-aside", "KWZVOTE.TMP held 10 questions");
    EXPECT_EQ(out.str() + errors.str(), "") << "under the screen, its end lists warnings and alerts alike";
}

// A log appended night after night (>>) reads back: each night begins with
// when, which node and which board, and ends with how it went and its figures.
TEST_F(LogFixture, EachNightBeginsWithItsStartAndEndsWithOneSummaryLine) {
    using namespace std::chrono;
    // sys_days counts in UTC, so the expected text is the same in whichever time zone the test
    // runs.
    const auto start = sys_days{2024y / March / 15} + hours(4) + minutes(30);
    PlainLog log(out, errors);
    log.begin(start, "1", "/srv/bbs");
    log.onStep(RunPhase::Tally, "Tallying the questions");
    log.onQuestionTallied(workedExample());
    TallySummary second = workedExample();
    second.number = 4;
    second.answers = {{"Yes", 1, 100.0f}};
    log.onQuestionTallied(second);
    TallySummary third = workedExample();
    third.number = 5;
    third.answers.clear();
    // Byte 0x81 is ü in code page 437, and the log must write it as UTF-8, the bytes C3 BC.
    third.questionText = "Q\x81";
    log.onQuestionTallied(third);
    log.onWarning("shared-answers-files", "numbers above 999 share answers files");
    log.onAlert("paths-file-missing", "syspaths.cfg was missing in /srv/bbs");
    // The end time and the duration are separate arguments; the log prints the 1.25 it is given as
    // 1.250 seconds.
    log.end(start + milliseconds(1250), 1.25, "completed, exit status 0");

    // The totals add up over the night: 7 + 1 + 0 votes give 8, counted from the answers and not
    // from the 12 records of each question. The alert went to the error stream, so its line is
    // absent here, yet it counts as the second warning. KWZ_VERSION must be a string literal,
    // since it is joined to its neighbours at compile time.
    EXPECT_EQ(
        out.str(),
        "kwzmaint " KWZ_VERSION
        " started 2024-03-15T04:30:00.000Z: node 1, board /srv/bbs\n"
        "Tallying the questions\n"
        "question 3: 12 records, 3 answers (votes 4, 2, 1), 5 not voted: "
        "\"Which evening suits the weekly chat best?\"\n"
        "question 4: 12 records, 1 answers (votes 1), 5 not voted: \"Which evening suits the weekly chat best?\"\n"
        "question 5: 12 records, 0 answers, 5 not voted: \"Q\xC3\xBC\"\n"
        "warning: numbers above 999 share answers files\n"
        "kwzmaint ended 2024-03-15T04:30:01.250Z after 1.250 seconds: completed, exit status 0; 3 questions, 8 "
        "votes, 2 warnings\n");

    std::ostringstream quietOut;
    PlainLog quiet(quietOut, errors, /*quiet=*/true);
    quiet.begin(start, "1", "/srv/bbs");
    quiet.end(start, 0.0, "completed, exit status 0");
    EXPECT_EQ(quietOut.str(), "") << "a quiet night that went well says nothing";
}

// One file behind both streams (a cron log with 2>&1): standard output
// reaches it only when flushed, the error stream at once, as std::cerr does.
class SharedFile {
public:
    // A flush of the stream ends in sync, which moves the collected text to the file and then
    // empties the buffer, so the next flush does not write it again.
    struct Buffered : std::stringbuf {
        explicit Buffered(std::string& file) : file_(file) {}
        int sync() override {
            file_ += str();
            str("");
            return 0;
        }
        std::string& file_;
    };
    // Without a buffer of its own, it gets single characters in overflow and longer runs in
    // xsputn, and both append to the file at once.
    struct Unbuffered : std::streambuf {
        explicit Unbuffered(std::string& file) : file_(file) {}
        int_type overflow(int_type c) override {
            if (c != traits_type::eof()) file_ += traits_type::to_char_type(c);
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            file_.append(s, static_cast<std::size_t>(n));
            return n;
        }
        std::string& file_;
    };

    // The order of these members matters: the buffers keep references to file and the streams keep
    // pointers to the buffers, so each has to exist before what uses it and be destroyed after it.
    std::string file;
    Buffered outBuffer{file};
    Unbuffered errorBuffer{file};
    std::ostream out{&outBuffer};
    std::ostream errors{&errorBuffer};
};

TEST(PlainLogHolding, QuestionLinesWaitButEveryOtherLineTakesThemAlongInOrder) {
    SharedFile shared;
    // An hour is far longer than the test takes, so a held line can reach the file only because
    // another line took it along.
    PlainLog log(shared.out, shared.errors, false, true, std::chrono::hours(1));
    log.onStep(RunPhase::Tally, "tallying the questions");
    log.onQuestionTallied(workedExample());
    log.onQuestionRemoved(2);
    EXPECT_EQ(shared.file, "tallying the questions\n") << "question lines are held";

    // The alert goes straight to the file, so the held lines have to be flushed first; otherwise
    // it would stand above questions 3 and 2, which happened before it.
    log.onAlert("paths-file-missing", "syspaths.cfg was missing in /tmp/x");
    log.onQuestionKept(3, 2);
    log.fatal("Unexpected Error Number  61  Has Occured!", "");
    EXPECT_EQ(shared.file,
              "tallying the questions\n"
              "question 3: 12 records, 3 answers (votes 4, 2, 1), 5 not voted: "
              "\"Which evening suits the weekly chat best?\"\n"
              "question 2: deleted, removed with its files\n"
              "kwzmaint: warning: syspaths.cfg was missing in /tmp/x\n"
              "question 3: renumbered 2\n"
              "kwzmaint: Unexpected Error Number  61  Has Occured!\n");
}

TEST(PlainLogHolding, NoHoldWritesEveryQuestionLineAsItHappens) {
    SharedFile shared;
    // With a hold of zero the line must be in the file right after the call, with no later event
    // to push it out.
    PlainLog log(shared.out, shared.errors, false, true, std::chrono::milliseconds(0));
    log.onQuestionTallied(workedExample());
    EXPECT_EQ(shared.file,
              "question 3: 12 records, 3 answers (votes 4, 2, 1), 5 not voted: "
              "\"Which evening suits the weekly chat best?\"\n");
}

}  // namespace
}  // namespace kwz
