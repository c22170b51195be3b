/*
 * Splits a time point into calendar day, clock time and milliseconds with <chrono> arithmetic and
 * prints them as fixed-width UTC text.
 */
#include "report/report_time.h"

#include <cstdio>

namespace kwz {

std::string reportTime(std::chrono::system_clock::time_point time) {
    // The calendar of <chrono>: the same on every host, with no C time functions.
    namespace chrono = std::chrono;
    // Rounds down, not toward zero, so a time before 1970 still leaves 0 to 999 ms: -250 ms
    // becomes second -1 plus 750 ms, printed as 1969-12-31T23:59:59.750Z.
    const auto second = chrono::floor<chrono::seconds>(time);
    const auto day = chrono::floor<chrono::days>(second);
    const chrono::year_month_day date{day};
    const chrono::hh_mm_ss<chrono::seconds> clock{second - day};
    const auto millis = chrono::duration_cast<chrono::milliseconds>(time - second).count();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(millis));
    return text;
}

}  // namespace kwz
