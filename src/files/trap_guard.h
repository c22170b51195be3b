#pragma once

#include <type_traits>

#include "files/error_trap.h"
#include "format/run_error.h"

namespace kwz {

// Runs one public file operation and hands its failure to the trap: a
// missing file (53) leaves the operation without effect and a neutral
// result (false for a body that returns true once it took effect); every
// other code is thrown on by the trap.
template <class Body>
auto throughTrap(ErrorTrap& trap, Body&& body) -> decltype(body()) {
    using Result = decltype(body());
    try {
        return body();
    } catch (const RunError& error) {
        trap.handle(error);
    }
    if constexpr (!std::is_void_v<Result>) return Result{};
}

}  // namespace kwz
