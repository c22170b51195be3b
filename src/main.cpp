// kwzmaint: reads the command line and hands it to the app.

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "app/app.h"
#include "app/command_line.h"
#include "app/system_host.h"
#include "night/exit_status.h"
#include "terminal/escape_text.h"

int main(int argc, char** argv) {
    // A log reader that goes away (kwzmaint | head) must not kill the run halfway.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // The streams readied first, so --help and --version have the run's line ends.
    kwz::SystemHost host;
    const kwz::ParsedCommandLine parsed = kwz::parseCommandLine(argc, argv, std::getenv(kwz::kDrivesVariable));
    if (!parsed.commandLine) {
        (parsed.textIsError ? std::cerr : std::cout) << parsed.text;
        return parsed.exitStatus;
    }
    if (const auto& directory = parsed.commandLine->directory) {
        if (const auto problem = host.enterDirectory(*directory)) {
            std::cerr << "kwzmaint: -C " << kwz::escapeHostText(*directory) << ": " << kwz::escapeHostText(*problem)
                      << "\nTry 'kwzmaint --help' for more information.\n";
            return kwz::kExitBadCommandLine;
        }
    }
    return kwz::runApp(*parsed.commandLine, host.host());
}
