#pragma once

#include <string>

namespace kwz {

// The run's names are UTF-8; the Win32 calls take and give UTF-16.
std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text);

}  // namespace kwz
