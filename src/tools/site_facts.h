#pragma once

#include <chrono>
#include <string>

namespace kwz {

// What every page of the site says of itself besides the questions.
struct SiteFacts {
    std::string title;  // the sysop's, UTF-8
    std::chrono::system_clock::time_point madeAt;
    // By the nightly run that has just completed; else read from the board's
    // files as the last night left them.
    bool countedTonight = false;
};

}  // namespace kwz
