#pragma once

#include <chrono>
#include <string>

namespace kwz {

// What every page of the site says of itself besides the questions.
struct SiteFacts {
    std::string title;  // the sysop's, UTF-8
    std::chrono::system_clock::time_point madeAt;
    // madeAt is when the nightly run counted the figures (the run that has
    // just completed, or the last one, by its results displays); else it is
    // when the board's files were read, no display having told more.
    bool countedByTheRun = false;
};

}  // namespace kwz
