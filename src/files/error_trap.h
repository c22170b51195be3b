#pragma once

#include "format/run_error.h"

namespace kwz {

// The run-wide handling of failed operations, kept in this one place.
// File not found (53) raises notFoundFlag and the operation has no effect;
// every other code ends the run, so the error is thrown on to the driver.
class ErrorTrap {
public:
    void handle(const RunError& error);

    bool notFoundFlag() const { return notFoundFlag_; }
    void lowerNotFoundFlag() { notFoundFlag_ = false; }

private:
    bool notFoundFlag_ = false;
};

}  // namespace kwz
