/*
 * Reads and writes the fields of a question record straight in its raw bytes, through two pairs of
 * helpers for text and for integers, and tells from the date field whether the question is
 * deleted.
 */
#include "questions/question_record.h"

#include <algorithm>
#include <cstring>

namespace kwz {

namespace {

// Takes the full width, trailing spaces and zero bytes included; nothing is trimmed.
std::string fieldText(const QuestionRecord& r, int offset, int width) {
    return std::string(reinterpret_cast<const char*>(r.bytes.data()) + offset, static_cast<std::size_t>(width));
}

void setFieldText(QuestionRecord& r, int offset, int width, const std::string& text) {
    auto* field = r.bytes.data() + offset;
    // Filling first clears what a longer old text would leave behind. An empty date thus becomes
    // six spaces, which marks the question deleted.
    std::fill(field, field + width, std::uint8_t{' '});
    std::memcpy(field, text.data(), std::min(text.size(), static_cast<std::size_t>(width)));
}

std::int32_t littleEndian32(const QuestionRecord& r, int offset) {
    std::uint32_t value = 0;
    // Starts at the highest byte: 44, 1, 0, 0 in the record gives 1 * 256 + 44 = 300.
    for (int i = 3; i >= 0; --i) value = (value << 8) | r.bytes[static_cast<std::size_t>(offset + i)];
    return static_cast<std::int32_t>(value);
}

void setLittleEndian32(QuestionRecord& r, int offset, std::int32_t value) {
    // Shifted as unsigned bits, so a negative value keeps its pattern: -1 is stored as four bytes
    // of 255 and reads back as -1.
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        r.bytes[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace

std::string QuestionRecord::questionText() const { return fieldText(*this, kTextOffset, kTextWidth); }
std::string QuestionRecord::dateEntered() const { return fieldText(*this, kDateOffset, kDateWidth); }
std::int32_t QuestionRecord::totalAnswers() const { return littleEndian32(*this, kTotalAnswersOffset); }
std::int32_t QuestionRecord::enteredBy() const { return littleEndian32(*this, kEnteredByOffset); }

void QuestionRecord::setQuestionText(const std::string& text) { setFieldText(*this, kTextOffset, kTextWidth, text); }
void QuestionRecord::setDateEntered(const std::string& date) { setFieldText(*this, kDateOffset, kDateWidth, date); }
void QuestionRecord::setTotalAnswers(std::int32_t value) { setLittleEndian32(*this, kTotalAnswersOffset, value); }
void QuestionRecord::setEnteredBy(std::int32_t value) { setLittleEndian32(*this, kEnteredByOffset, value); }

bool isDeletedQuestion(const QuestionRecord& record) {
    const auto* date = record.bytes.data() + QuestionRecord::kDateOffset;
    // Looks at the raw bytes, so a record the reader filled with zeros past the end of the file
    // counts as kept.
    return std::all_of(date, date + QuestionRecord::kDateWidth, [](std::uint8_t b) { return b == ' '; });
}

}  // namespace kwz
