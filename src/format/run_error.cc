/*
 * Builds the error's two texts: a short one with the code, fixed at construction for what(), and a
 * fuller one assembled on each detail() call.
 */
#include "format/run_error.h"

namespace kwz {

namespace {
std::string summary(int code, const std::string& operation) {
    return "error " + std::to_string(code) + " in " + operation;
}
}  // namespace

// The base is initialised before the members, so summary reads operation before it is moved from.
RunError::RunError(int code, std::string operation, std::string dosName, std::string hostPath, std::string hostText)
    : std::runtime_error(summary(code, operation)), code_(code), operation_(std::move(operation)),
      dosName_(std::move(dosName)), hostPath_(std::move(hostPath)), hostText_(std::move(hostText)) {}

std::string RunError::detail() const {
    std::string text = operation_;
    if (!dosName_.empty()) text += " " + dosName_;
    if (!hostPath_.empty()) text += " (" + hostPath_ + ")";
    if (!hostText_.empty()) text += ": " + hostText_;
    if (!advice_.empty()) text += "; " + advice_;
    return text;
}

}  // namespace kwz
