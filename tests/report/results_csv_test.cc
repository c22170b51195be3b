#include "report/results_csv.h"

#include <gtest/gtest.h>

#include <string>

namespace kwz {
namespace {

TEST(CsvField, QuotesWhatWouldSplitARowAndDisarmsFormulas) {
    const struct {
        std::string text;
        std::string field;
    } cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"Yes, count me in", "\"Yes, count me in\""},
        {"the \"best\" one", "\"the \"\"best\"\" one\""},
        {"two\nlines", "\"two\nlines\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "'+1"},
        {"-5 votes", "'-5 votes"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"a=b", "a=b"},
        {"'quoted", "'quoted"},
    };
    for (const auto& c : cases) EXPECT_EQ(csvField(c.text), c.field) << c.text;
}

TallySummary question(std::int32_t number, std::string text, std::vector<TallySummary::Answer> answers) {
    TallySummary figures;
    figures.number = number;
    figures.dateEntered = "031596";
    figures.questionText = std::move(text);
    figures.answers = std::move(answers);
    figures.notVotedCount = 2;
    figures.userCount = 9;
    return figures;
}

// The door's bytes are code page 437: 0x82 is é, 0x9C is £; spaces and the
// zero bytes of a short record are trimmed. A field that opens like a
// formula is disarmed as a whole, as a spreadsheet reads it.
TEST(ResultsCsv, OneRowPerQuestionInCodePage437DecodedToUtf8) {
    const std::vector<TalliedQuestion> questions = {
        {question(1, "Caf\x82 or pub?  ", {{"=1+1", 3, 0.0f}, {"Caf\x82    ", 4, 0.0f}}), 2},
        {question(2, std::string("Price in \x9C\0\0", 12), {}), std::nullopt},
    };
    EXPECT_EQ(resultsCsv(questions),
              "new number,old number,date,question,answers,votes,not voted,users\r\n"
              "1,2,031596,Caf\xC3\xA9 or pub?,\"'=1+1\nCaf\xC3\xA9\",\"3\n4\",2,9\r\n"
              "2,,031596,Price in \xC2\xA3,,,2,9\r\n");
}

TEST(ResultsCsv, ANightWithoutQuestionsIsTheHeaderAlone) {
    EXPECT_EQ(resultsCsv({}), "new number,old number,date,question,answers,votes,not voted,users\r\n");
}

}  // namespace
}  // namespace kwz
