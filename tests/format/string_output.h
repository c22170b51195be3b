#pragma once

#include <string>
#include <string_view>

#include "format/text_output.h"

namespace kwz::test {

// A text file that keeps what it is given.
class StringOutput : public TextOutput {
public:
    std::string bytes;

protected:
    void store(std::string_view b) override { bytes.append(b); }
};

}  // namespace kwz::test
