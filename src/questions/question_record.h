#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kwz {

// One 173-byte record of KWZVOTE.QTN, kept as the raw bytes so that a record
// read and written back is byte for byte the same. Integers are little-endian.
struct QuestionRecord {
    static constexpr int kSize = 173;
    static constexpr int kTextOffset = 0, kTextWidth = 159;
    static constexpr int kDateOffset = 159, kDateWidth = 6;
    static constexpr int kTotalAnswersOffset = 165;
    static constexpr int kEnteredByOffset = 169;

    std::array<std::uint8_t, kSize> bytes{};

    std::string questionText() const;  // all 159 bytes
    std::string dateEntered() const;   // all 6 bytes
    std::int32_t totalAnswers() const;
    std::int32_t enteredBy() const;

    void setQuestionText(const std::string& text);  // cut or space-filled to 159
    void setDateEntered(const std::string& date);   // cut or space-filled to 6
    void setTotalAnswers(std::int32_t value);
    void setEnteredBy(std::int32_t value);
};

// Only a date of six spaces marks a question deleted; zero bytes do not.
bool isDeletedQuestion(const QuestionRecord& record);

}  // namespace kwz
