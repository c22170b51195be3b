/*
 * Pins the byte layout of a question record and the rule that marks a question deleted. The
 * setters write into one byte array and the getters read from it, so the tests compare raw bytes
 * as well as values. The fields lie end to end: 159 bytes of text, 6 of date and two 4-byte
 * numbers, 173 in all.
 */
#include "questions/question_record.h"

#include <gtest/gtest.h>

#include <string>

namespace kwz {
namespace {

// 0x01020304 has four different bytes, so a wrong byte order cannot pass: it must be stored as 04
// 03 02 01. The -2 shows that the sign survives as two's complement.
TEST(QuestionRecord, FieldsSitAtTheirOffsetsLittleEndian) {
    QuestionRecord r;
    r.setQuestionText("Best BBS?");
    r.setDateEntered("010124");
    r.setTotalAnswers(0x01020304);
    r.setEnteredBy(-2);

    std::string bytes(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    EXPECT_EQ(bytes.substr(0, 159), "Best BBS?" + std::string(150, ' '));
    EXPECT_EQ(bytes.substr(159, 6), "010124");
    EXPECT_EQ(bytes.substr(165, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(bytes.substr(169, 4), std::string("\xFE\xFF\xFF\xFF", 4));
    EXPECT_EQ(r.totalAnswers(), 0x01020304);
    EXPECT_EQ(r.enteredBy(), -2);
}

TEST(QuestionRecord, TextsAreCutOrSpaceFilledAndReadWhole) {
    QuestionRecord r;
    r.setQuestionText(std::string(200, 'q'));
    r.setDateEntered("1");
    EXPECT_EQ(r.questionText(), std::string(159, 'q'));
    EXPECT_EQ(r.dateEntered(), "1     ");
    EXPECT_EQ(r.totalAnswers(), 0);  // the date did not spill into the next field
}

TEST(QuestionRecord, RawBytesComeBackUnchanged) {
    QuestionRecord r;
    // The values wrap at 256, for example 255 at index 36 and 6 at index 37, so the text field
    // gets bytes that are not printable.
    for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    QuestionRecord copy;
    copy.bytes = r.bytes;
    EXPECT_EQ(copy.questionText(), r.questionText());
    EXPECT_EQ(copy.bytes, r.bytes);
}

TEST(IsDeletedQuestion, OnlySixSpacesMarkADeletedQuestion) {
    struct Case {
        std::string date;
        bool deleted;
    };
    // A literal ends at its first NUL, so the third case supplies five spaces and leaves the sixth
    // byte as the fresh record has it.
    const Case cases[] = {
        {"      ", true},  {std::string(6, '\0'), false}, {"     \0", false}, {"  1   ", false}, {"\t     ", false},
        {"010124", false},
    };
    for (const auto& c : cases) {
        QuestionRecord r;
        r.setQuestionText("any");
        // Copied past setDateEntered, which would fill a short date with spaces and so turn five
        // spaces into the deleted mark.
        std::copy(c.date.begin(), c.date.end(), r.bytes.begin() + QuestionRecord::kDateOffset);
        EXPECT_EQ(isDeletedQuestion(r), c.deleted) << "date bytes of length " << c.date.size() << ": " << c.date;
    }
}

}  // namespace
}  // namespace kwz
