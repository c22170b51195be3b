/*
 * Reads six-digit dates into calendar days and writes days and moments as text for people or for
 * machines. doorDate checks the shape of its text and then the calendar, so a day it returns can
 * go straight to writtenDate or isoDate. The two time functions share split, which cuts a moment
 * into a UTC day and a clock, and put the clock behind the matching date text. No state is kept
 * between calls.
 */
#include "tools/door_date.h"

#include <array>
#include <cstdio>

namespace kwz {

namespace chrono = std::chrono;

namespace {

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};

// The length is tested before the characters are read. A sign or a space gives nothing: "07" is 7,
// " 7" is no number.
std::optional<int> twoDigits(std::string_view text) {
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return std::nullopt;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// Starts in the century of the window's first year and moves a year before the window up by 100:
// 96 gives 1996, which stays, while 5 gives 1905 and so 2005.
int yearOfWindow(int twoDigitYear) {
    const int century = kFirstYearOfWindow - kFirstYearOfWindow % 100;
    const int year = century + twoDigitYear;
    return year < kFirstYearOfWindow ? year + 100 : year;
}

}  // namespace

std::optional<chrono::year_month_day> doorDate(std::string_view mmddyy) {
    if (mmddyy.size() != 6) return std::nullopt;
    const auto month = twoDigits(mmddyy.substr(0, 2));
    const auto day = twoDigits(mmddyy.substr(2, 2));
    const auto year = twoDigits(mmddyy.substr(4, 2));
    if (!month || !day || !year) return std::nullopt;
    const chrono::year_month_day date{chrono::year{yearOfWindow(*year)}, chrono::month{static_cast<unsigned>(*month)},
                                      chrono::day{static_cast<unsigned>(*day)}};
    // Two digits still allow month 13 or day 0, and "022901" names a 29 February that 2001 does
    // not have.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string writtenDate(const chrono::year_month_day& date) {
    // Months count from 1 and the table from 0, so the date must hold a month from 1 to 12.
    return std::to_string(static_cast<unsigned>(date.day())) + " " + kMonths[static_cast<unsigned>(date.month()) - 1] +
           " " + std::to_string(static_cast<int>(date.year()));
}

std::string isoDate(const chrono::year_month_day& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

namespace {

struct DayAndClock {
    chrono::year_month_day date;
    chrono::hh_mm_ss<chrono::seconds> clock;
};

// The calendar of <chrono>: the same on every host, with no C time functions.
DayAndClock split(chrono::system_clock::time_point time) {
    const auto second = chrono::floor<chrono::seconds>(time);
    // floor, not a cast that cuts toward zero: a moment before 1970 must fall in the day it
    // belongs to, or the clock would be negative.
    const auto day = chrono::floor<chrono::days>(second);
    return {chrono::year_month_day{day}, chrono::hh_mm_ss<chrono::seconds>{second - day}};
}

}  // namespace

std::string writtenTime(chrono::system_clock::time_point time) {
    const auto [date, clock] = split(time);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()));
    return writtenDate(date) + ", " + text + " UTC";
}

std::string isoTime(chrono::system_clock::time_point time) {
    const auto [date, clock] = split(time);
    char text[16];
    std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return isoDate(date) + text;
}

}  // namespace kwz
