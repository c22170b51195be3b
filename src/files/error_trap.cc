/*
 * Absorbs a missing file into a flag that stays raised until lowered.
 */
#include "files/error_trap.h"

#include "format/error_codes.h"

namespace kwz {

void ErrorTrap::handle(const RunError& error) {
    if (error.code() == code::kFileNotFound) {
        notFoundFlag_ = true;
        return;
    }
    throw error;
}

}  // namespace kwz
