#pragma once

#include <chrono>
#include <string>

namespace kwz {

// "2024-03-15T04:30:07.250Z": UTC, milliseconds.
std::string reportTime(std::chrono::system_clock::time_point time);

}  // namespace kwz
