#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kwz {

// The door stores the day a question was entered as six digits, MMDDYY.
// Two-digit years are read with a fixed window: 80 to 99 are 1980 to 1999,
// 00 to 79 are 2000 to 2079 (the door's boards began in the eighties).
inline constexpr int kFirstYearOfWindow = 1980;

// The day the text names, or nothing when it is no such date (a hand-edited
// record, a day 31 in a month of 30).
std::optional<std::chrono::year_month_day> doorDate(std::string_view mmddyy);

// "15 March 1996" and "1996-03-15".
std::string writtenDate(const std::chrono::year_month_day& date);
std::string isoDate(const std::chrono::year_month_day& date);

// A moment as the pages show it, "15 March 2024, 04:30 UTC", and as a
// machine reads it, "2024-03-15T04:30:00Z".
std::string writtenTime(std::chrono::system_clock::time_point time);
std::string isoTime(std::chrono::system_clock::time_point time);

}  // namespace kwz
