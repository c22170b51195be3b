// writeFormatted over arbitrary templates and values, and over templates
// built from known fields whose output a decimal-string model predicts.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "format/format_template.h"
#include "format/run_error.h"
#include "format/text_output.h"
#include "format/write_items.h"
#include "fuzz_check.h"

namespace {

using namespace kwz;

// Collects what writeFormatted stores, so that a check can compare the whole output, or see that a
// failed call stored nothing.
class StringOutput : public TextOutput {
public:
    std::string bytes;

protected:
    void store(std::string_view b) override { bytes.append(b); }
};

// Hands out the fuzz bytes front to back. Reading past the end is allowed: byte() then gives 0
// without moving, so callers test empty() only to end their loops.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <class T>
    T raw() {
        // A value cut short by the end of the data is filled up with zero bytes, so the result
        // depends on the input alone.
        std::uint8_t bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = byte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // May return fewer than length bytes, since it stops at the end of the data instead of
    // padding.
    std::string text(std::size_t length) {
        std::string out;
        while (out.size() < length && !empty()) out.push_back(static_cast<char>(byte()));
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Kind 0 modulo 4 gives text of up to 79 bytes, the other three a number. known() relies on this
// split: it passes 1 to 3 when a field needs a number.
OutputValue value(Input& in, std::uint8_t kind) {
    switch (kind % 4) {
        case 0: return in.text(in.byte() % 80);
        case 1: return in.raw<std::int16_t>();
        case 2: return in.raw<std::int32_t>();
        default: return in.raw<float>();
    }
}

// --- arbitrary templates: only the contract of the statement ---

void arbitrary(Input& in) {
    const std::string layout = in.text(in.byte());
    std::vector<OutputValue> items;
    while (!in.empty() && items.size() < 16) items.push_back(value(in, in.byte()));

    StringOutput out;
    try {
        writeFormatted(out, layout, items);
    } catch (const RunError& error) {
        KWZ_FUZZ_CHECK(error.code() == 5 || error.code() == 13, "failed with code %d", error.code());
        // Code 5 is allowed only for a template without a field; 13 may come with either sort.
        KWZ_FUZZ_CHECK(error.code() != 5 || !FormatTemplate(layout).hasField(), "code 5 for a template with a field");
        KWZ_FUZZ_CHECK(out.bytes.empty(), "a failed statement wrote %zu bytes", out.bytes.size());
        return;
    }
    KWZ_FUZZ_CHECK(FormatTemplate(layout).hasField(), "a template without a field was accepted");
    KWZ_FUZZ_CHECK(out.bytes.size() >= 2 && out.bytes.compare(out.bytes.size() - 2, 2, "\r\n") == 0, "no line end");
}

// --- known fields: the exact output ---

struct Field {
    bool text = false;
    std::size_t width = 0;     // text
    std::size_t integers = 0;  // number
    std::size_t decimals = 0;
};

std::string fieldTemplate(const Field& f) {
    // The two backslashes count towards the width, so width 5 gives three blanks between them. A
    // width below 2 would wrap the subtraction; known() starts at 2.
    if (f.text) return "\\" + std::string(f.width - 2, ' ') + "\\";
    std::string out(f.integers, '#');
    if (f.decimals > 0) out += "." + std::string(f.decimals, '#');
    return out;
}

// Adds 1 to a string of decimal digits.
std::string increment(std::string digits) {
    // Carries from the right: 199 becomes 200. If every digit was a 9 the loop runs out and a new
    // 1 goes in front, so 99 becomes 100.
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

// The magnitude's digits rounded half away from zero to `decimals`, as a
// whole number of 10^-decimals; nothing for a value with no exact digits.
std::optional<std::string> scaledDigits(const OutputValue& v, std::size_t decimals, bool& negative) {
    std::string digits;
    long exponent = 0;  // value = digits x 10^exponent
    if (const auto* f = std::get_if<float>(&v)) {
        if (!std::isfinite(*f)) return std::nullopt;
        negative = *f < 0.0f;
        char text[40];
        std::snprintf(text, sizeof text, "%.15e", std::fabs(static_cast<double>(*f)));
        // The text is one digit, a point, 15 digits, then e and the exponent from position 18.
        // Dropping the point makes a 16-digit whole number, hence the 15 taken off the exponent.
        digits = std::string(1, text[0]) + std::string(text + 2, 15);
        exponent = std::strtol(text + 18, nullptr, 10) - 15;
    } else {
        // Widened to long long first, so that negating the lowest 32-bit value does not overflow.
        const long long n =
            std::holds_alternative<std::int16_t>(v) ? std::get<std::int16_t>(v) : std::get<std::int32_t>(v);
        negative = n < 0;
        digits = std::to_string(n < 0 ? -n : n);
    }
    const long shift = exponent + static_cast<long>(decimals);
    if (shift >= 0) return digits + std::string(static_cast<std::size_t>(shift), '0');
    // Counts the leading digits that survive. For 2.5 with no decimals, 16 digits and a shift of
    // -15 keep one, "2", and the 5 after it rounds up to "3". Keeping none can still round up to
    // 1; a negative count means the value is below a tenth of the last place, so it is 0.
    const long keep = static_cast<long>(digits.size()) + shift;
    if (keep < 0) return std::string("0");
    std::string kept = digits.substr(0, static_cast<std::size_t>(keep));
    if (kept.empty()) kept = "0";
    if (digits[static_cast<std::size_t>(keep)] >= '5') kept = increment(kept);
    return kept;
}

// Lays the scaled digits out as the field should show them, or gives nothing where the model takes
// no position.
std::optional<std::string> numberText(const OutputValue& v, const Field& f) {
    bool negative = false;
    auto scaled = scaledDigits(v, f.decimals, negative);
    if (!scaled) return std::nullopt;
    std::string n = scaled->substr(std::min(scaled->find_first_not_of('0'), scaled->size()));
    // Pads to at least one digit before the point: "5" with two decimals becomes "005", split into
    // "0" and "05".
    if (n.size() <= f.decimals) n = std::string(f.decimals + 1 - n.size(), '0') + n;
    std::string whole = n.substr(0, n.size() - f.decimals);
    const std::string fraction = n.substr(n.size() - f.decimals);
    const bool belowOne = whole == "0";
    if (belowOne) {
        whole.clear();
        if (negative && fraction.find_first_not_of('0') == std::string::npos) return std::nullopt;  // -0: not settled
    }
    const std::size_t needed = whole.size() + (negative ? 1 : 0);
    const std::string tail = f.decimals > 0 ? "." + fraction : std::string();
    // A number too wide for its field is printed whole behind a percent sign: 1234 in "##" gives
    // "%1234". Up to four places too many are predicted.
    if (needed > f.integers) {
        if (needed > f.integers + 4) return std::nullopt;  // the exponential form is not settled
        return "%" + std::string(negative ? "-" : "") + (whole.empty() ? "0" : whole) + tail;
    }
    std::size_t left = f.integers - needed;
    // The zero before the point appears only if a place is left after the sign: -0.5 gives "-.50"
    // in "#.##" but "-0.50" in "##.##".
    const bool leadingZero = belowOne && left > 0;
    if (leadingZero) --left;
    return std::string(left, ' ') + (negative ? "-" : "") + whole + (leadingZero ? "0" : "") + tail;
}

// Builds a template of one to four fields and its expected output side by side, then compares.
// There is one more literal than fields: literals[i] stands before field i and the last one closes
// the template.
void known(Input& in) {
    std::vector<std::string> literals;
    std::vector<Field> fields;
    const std::size_t fieldCount = 1 + in.byte() % 4;
    std::string layout;
    for (std::size_t i = 0; i <= fieldCount; ++i) {
        // Letters only, so that no literal can join or extend a field.
        std::string literal(in.byte() % 4 + (i > 0 && i < fieldCount ? 1 : 0), 'a');
        for (char& c : literal) c = static_cast<char>('a' + in.byte() % 26);
        literals.push_back(literal);
        layout += literal;
        if (i == fieldCount) break;
        Field f;
        // The low bit picks text or number and the other bits set the size. Both sizes are filled
        // in, but fieldTemplate uses only those of the chosen sort.
        const std::uint8_t shape = in.byte();
        f.text = shape & 1;
        f.width = 2 + (shape >> 1) % 60;
        f.integers = 1 + (shape >> 1) % 12;
        f.decimals = in.byte() % 9;
        fields.push_back(f);
        layout += fieldTemplate(f);
    }

    std::vector<OutputValue> items;
    std::string expected;
    bool checkable = true;
    std::size_t next = 0;
    while (!in.empty() && items.size() < 12) {
        const Field& f = fields[next];
        OutputValue item = f.text ? OutputValue(in.text(in.byte() % 80)) : value(in, 1 + in.byte() % 3);
        expected += literals[next];
        if (f.text) {
            std::string t = std::get<std::string>(item).substr(0, f.width);
            expected += t + std::string(f.width - t.size(), ' ');
        } else if (auto shown = numberText(item, f)) {
            expected += *shown;
        } else {
            checkable = false;
        }
        items.push_back(item);
        // With values left over, the template starts again after its closing literal. When they
        // end exactly here, next stays at fields.size(), so that the line after the loop adds that
        // literal once.
        if (++next == fields.size()) {
            if (in.empty() || items.size() == 12) break;
            expected += literals[next];
            next = 0;
        }
    }
    // If the values run out midway, output still includes the literal before the first unfilled
    // field and stops there. With no values at all that is literals[0].
    expected += literals[next] + "\r\n";

    StringOutput out;
    // Runs even when the result cannot be compared, and a RunError is not caught here: these
    // templates and matching values must be accepted.
    writeFormatted(out, layout, items);
    if (checkable) {
        KWZ_FUZZ_CHECK(out.bytes == expected, "template \"%s\"\n got \"%s\"\nwant \"%s\"", layout.c_str(),
                       out.bytes.c_str(), expected.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Input in(data + 1, size - 1);
    if (data[0] & 1) {
        known(in);
    } else {
        arbitrary(in);
    }
    return 0;
}
