#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace kwz {

// The one failure type of the run. Every operation that can fail throws it,
// carrying the numeric code of the error table and what a sysop needs to
// find the cause: the operation, the DOS name, the host path and the host's
// own error text. The error trap decides what a code means for the run.
class RunError : public std::runtime_error {
public:
    RunError(int code, std::string operation, std::string dosName = {}, std::string hostPath = {},
             std::string hostText = {});

    int code() const { return code_; }
    const std::string& operation() const { return operation_; }
    const std::string& dosName() const { return dosName_; }
    const std::string& hostPath() const { return hostPath_; }
    const std::string& hostText() const { return hostText_; }
    // What the sysop can do about it ("map it with --drive D=DIR"), kept
    // apart from the host's text; empty when there is nothing to say.
    const std::string& advice() const { return advice_; }
    RunError& withAdvice(std::string advice) {
        advice_ = std::move(advice);
        return *this;
    }

    // One line for the sysop: "open KWZVOTE.QTN (/bbs/data/KWZVOTE.QTN): Permission denied".
    std::string detail() const;

private:
    int code_;
    std::string operation_;
    std::string dosName_;
    std::string hostPath_;
    std::string hostText_;
    std::string advice_;
};

}  // namespace kwz
