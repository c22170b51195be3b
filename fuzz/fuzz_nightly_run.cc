// The whole nightly run over a board in memory taken from the input (the
// format is described in board_input.h), with crashes, host errors and
// full disks the input asks for.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nightly_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fault = kwz::fuzz::checkNight(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "nightly run: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
