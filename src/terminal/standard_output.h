#pragma once

#include <memory>
#include <streambuf>
#include <string>

namespace kwz {

// What the program's standard output is, found out once at the start.
struct StandardOutput {
    bool isTerminal = false;       // a terminal or console that shows the run's screen
    int rows = 0;                  // its height; 0 when unknown
    bool errorIsTerminal = false;  // standard error shows on a terminal or console too
};

// Looks at standard output and readies it for the run: on Windows a
// console gets virtual-terminal processing and the UTF-8 output code page
// (the renderer's glyphs are UTF-8), and the stream is put in binary mode
// so the log's line ends are the program's own. The console's modes and
// code page are put back when the returned object goes.
class StandardOutputSetup {
public:
    StandardOutputSetup();
    ~StandardOutputSetup();
    StandardOutputSetup(const StandardOutputSetup&) = delete;
    StandardOutputSetup& operator=(const StandardOutputSetup&) = delete;

    const StandardOutput& output() const { return output_; }

private:
    StandardOutput output_;
#ifdef _WIN32
    // What the console had before, put back by the destructor.
    unsigned long savedMode_ = 0;
    unsigned savedCodePage_ = 0;
    bool restore_ = false;
    // std::cout and std::cerr on a console: written in UTF-16, whole
    // characters only (the C runtime would give the console a byte at a time).
    std::unique_ptr<std::streambuf> outBuffer_;
    std::unique_ptr<std::streambuf> errBuffer_;
    std::streambuf* savedOut_ = nullptr;
    std::streambuf* savedErr_ = nullptr;
#endif
};

// This process's number, as the host shows it.
std::string processIdText();

}  // namespace kwz
