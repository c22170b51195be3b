#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kwz {

// What follows an item of an output statement.
enum class Mark { None, NextZone, LineEnd };

// A text (bytes, any value) or a number. Plain statements take texts and
// 16/32-bit integers; formatted statements also take 4-byte singles.
using OutputValue = std::variant<std::string, std::int16_t, std::int32_t, float>;

struct OutputItem {
    OutputValue value;
    Mark mark = Mark::None;
};

}  // namespace kwz
